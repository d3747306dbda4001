#pragma once
// The location tour (`lanyu --tour location`): a reader in Hangzhou is told once that no
// Shanghai district can be found and sees Hangzhou's weather; denied access and location
// services off fall back to Shanghai's weather; back in Pudong the district screen shows 浦东
// ticked, saves 徐汇 too, and asks before leaving with unsaved changes.
inline const char* const kLocationTour = R"TOUR(# The location tour.
location 30.25 120.17
settle
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
wait 0.5
settle
print
screenshot 01-hangzhou-alert
tap text="确定"
screenshot 02-hangzhou-weather
event resignActive
event enterBackground
event enterForeground
event becomeActive
wait 0.5
settle
print
screenshot 03-hangzhou-again-no-alert
location denied
event resignActive
event becomeActive
wait 0.5
settle
print
screenshot 04-denied-shanghai
location off
event resignActive
event becomeActive
wait 0.5
settle
screenshot 05-off-shanghai
location 31.2304 121.5066
event resignActive
event becomeActive
wait 0.5
settle
print
screenshot 06-pudong
tap label=区县
wait 1
print
screenshot 07-districts-pudong-ticked
tap text="徐汇"
tap label=保存
wait 0.5
print
screenshot 08-saved
tap text="关闭"
wait 1
settle
screenshot 09-back-home
tap label=区县
wait 1
tap text="黄浦"
tap label=返回
print
screenshot 10-discard-question
tap text="否"
tap label=返回
tap text="是"
wait 1
settle
print
screenshot 11-home
)TOUR";
