#pragma once
// The pictures tour (`lanyu --tour pictures`, clock 2014-03-01 10:00): the pictures tab opens on
// yesterday (28 February); pager and strip follow each other; past today snaps back; the month
// picker to January 2014 and back to today; a set full screen (counter, swipe, overlay hidden
// and shown), saved after the photo-access prompt, and shared to 澜汀坊 logged out and logged in.
inline const char* const kPicturesTourDate = "2014-03-01 10:00";
inline const char* const kPicturesTour = R"TOUR(# The pictures tour.
settle
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
wait 0.5
settle
tap label=图片
wait 0.5
settle
print
screenshot 01-pictures-yesterday
drag label=图片日页 200 0 800 0
wait 2
settle
screenshot 02-pager-a-day-back
drag label=日期条 0 90
wait 2
settle
screenshot 03-strip-three-days-back
tap text="今天"
wait 0.5
settle
screenshot 04-today
drag label=图片日页 -200 0 -800 0
wait 2
settle
screenshot 05-past-today-snaps-back
tap label=月份
wait 1
screenshot 06-month-picker
pick class=YMMonthPicker 1 -2
tap text="完成"
wait 1
settle
print
screenshot 07-january
tap text="今天"
wait 0.5
settle
tap text="外滩的清晨"
wait 1
settle
expect text="1/4"
screenshot 08-set-first-picture
drag label=图片浏览 -200 0 -800 0
wait 1
settle
expect text="2/4"
screenshot 09-set-second-picture
tap label=图片浏览
wait 0.3
screenshot 10-overlay-hidden
tap label=图片浏览
wait 0.3
tap text="保存"
wait 0.3
screenshot 11-photo-access-prompt
tap text="好"
wait 0.5
print
screenshot 12-saved
alert 0
tap text="分享"
wait 0.5
screenshot 13-share-sheet
tap label=澜汀坊
wait 0.5
tap text="发送"
wait 0.5
screenshot 14-login-first
tap text="确定"
wait 1
tap label=用户名输入框
type 13800138000
tap label=密码输入框
type demo123456
tap tag=8489750
settle
wait 1
alert 0
wait 1
print
tap text="分享"
wait 0.5
tap label=澜汀坊
wait 0.5
tap text="发送"
settle
wait 0.5
print
screenshot 15-shared
portal expect postBlog
portal print postBlog
)TOUR";
