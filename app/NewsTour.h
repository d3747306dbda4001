#pragma once
// The news tour (`lanyu --tour news`): the news home after the guide with its carousel and
// rows; swiping the carousel and tapping its dots and a picture; a pull to refresh; paging to
// pages 2, 3 and 4; reading a row (its title turns grey); the hot channel and back; a cut reply
// and a reply without records; the settings hub and the district screen from the title bar.
inline const char* const kNewsTour = R"TOUR(# The news tour.
settle
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
wait 0.5
settle
print
screenshot 01-news
expect text="春日外滩"
drag class=UIScrollView -200 0 -800 0
wait 0.5
expect text="陆家嘴天际线"
screenshot 02-carousel-swiped
tap class=PCPageControl
wait 0.3
expect text="豫园灯会"
print
screenshot 03-carousel-third-dot
tap tag=202
wait 1
settle
expect text="正文"
screenshot 04-carousel-article
tap label=返回
wait 1
drag class=UITableView 0 70
expect text="加载中..."
screenshot 05-pulled
settle
print
screenshot 06-refreshed
scroll class=UITableView 0 end+70
settle
portal expect getContentList currentPage=2
scroll class=UITableView 0 end+70
settle
portal expect getContentList currentPage=3
scroll class=UITableView 0 end+70
settle
portal expect getContentList currentPage=4
print
screenshot 07-last-page
scroll class=UITableView 0 0
tap text="地铁新线路段开始空载试运行"
wait 1
expect text="正文"
tap label=返回
wait 1
print
screenshot 08-read-title-grey
tap label=热点
wait 0.5
settle
print
screenshot 09-hot
tap label=本地
wait 0.5
screenshot 10-local-again
portal fault getContentList cut 10 times=2
drag class=UITableView 0 70
settle
expect text="新闻获取失败"
screenshot 11-failure
alert 0
alert 0
portal fault getContentList status 200 {"result":{}} times=2
drag class=UITableView 0 70
settle
tap text="市政府发布今年民生实事项目清单"
wait 1
expect text="正文"
tap label=返回
wait 1
screenshot 12-empty-reply-rows-kept
tap label=设置
wait 1
screenshot 13-settings
tap label=返回
wait 1
tap label=区县
wait 1
screenshot 14-districts
tap label=返回
wait 1
settle
portal print getContentList
)TOUR";
