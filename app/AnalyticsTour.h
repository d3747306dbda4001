#pragma once
// The analytics tour: the portal offers version 1.1, so the alert shows at launch.
inline const char* const kAnalyticsTour = R"TOUR(# The analytics tour: the update offer, a visit of the tabs, an article and the settings hub, the session's upload.
settle
print
screenshot 01-update-offer
alert 1
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
wait 0.5
settle
screenshot 02-news
tap label=视频
wait 1.5
settle
tap label=图片
wait 1.5
settle
tap label=新闻
wait 1.5
settle
tap text="市政府发布今年民生实事项目清单"
wait 2
settle
screenshot 03-article
tap label=返回
wait 1
tap label=设置
wait 2
screenshot 04-settings
tap label=返回
wait 1
event resignActive
settle
portal print analytics
)TOUR";
