#pragma once
// The polls and views tour (`lanyu --tour polls-views`): the polls accordion, a vote refused
// without a choice, votes in both modes, a refused vote that puts the question back, paging,
// the views list and the follow-ups with an article that cannot be had. Run again with
// `--network none` on the same home, it shows what was stored instead.
inline const char* const kPollsViewsTour = R"TOUR(# The polls and views tour.
settle
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
wait 0.5
settle
tap label=民调
wait 0.5
settle
tap label=民调提示
wait 0.5
print
screenshot 01-polls-first-question-open
tap text="投票"
expect text="至少选择一项"
screenshot 02-choose-at-least-one
tap text="确定"
tap path=PollsButton[2]
tap path=PollsButton[0]
screenshot 03-ticked-3-then-1
tap text="投票"
screenshot 04-results-at-once
settle
expect text="投票成功"
screenshot 05-vote-accepted
tap text="确定"
portal expect vote voteId=10
portal print vote
tap text="你每天通勤需要多长时间？"
wait 0.5
screenshot 06-second-question-opened
tap path=PollsButton[1]
portal fault vote error 已投过 times=1
tap text="投票"
settle
expect text="已投过"
print
screenshot 07-vote-refused
tap text="确定"
screenshot 08-back-to-voting-controls
drag class=UITableView 0 120 0 800
wait 0.5
settle
screenshot 09-pulled-to-refresh
scroll class=UITableView 0 600
drag class=UITableView 0 -200 0 -800
wait 0.5
settle
portal expect getVoteList currentPage=2
print
screenshot 10-page-two
tap label=观点
wait 0.5
settle
print
screenshot 11-views
tap text="吐槽：共享单车乱停何时休"
wait 1
screenshot 12-article-from-views
tap label=返回
wait 1
tap tag=544625
wait 0.5
settle
print
screenshot 13-follow-ups
tap text="写得很中肯。"
settle
expect text="获取新闻失败"
screenshot 14-article-missing
tap text="确定"
tap text="外滩真美。"
settle
wait 1
screenshot 15-article-from-follow-ups
portal print getContentById
)TOUR";

// The same home again without a network: the stored questions (the answered one with its
// results), the stored views list and follow-ups.
inline const char* const kPollsViewsOfflineTour = R"TOUR(# The polls and views tour, offline.
settle
wait 0.5
# Offline, the weather strip and the root screen each say so once.
alert 0
wait 0.5
alert 0
tap label=民调
wait 0.5
print
screenshot 21-offline-polls
tap text="你希望增加哪类公交线路？"
wait 0.5
screenshot 22-offline-answered-question
tap label=观点
wait 0.5
print
screenshot 23-offline-views
tap tag=544625
wait 0.5
print
screenshot 24-offline-follow-ups
tap label=新闻
wait 0.5
print
screenshot 25-offline-hot-news
)TOUR";
