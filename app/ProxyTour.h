#pragma once
// The proxy tour: the start-up's first requests meet the demo proxy's password question while the
// guide shows; the sign-in dialog takes the demo account, the requests go on through the proxy, and
// past the guide the lists have loaded.
inline const char* const kProxyTour = R"TOUR(# The proxy tour (with --proxy demo, or --pac demo).
wait 2
print
screenshot 01-proxy-sign-in
tap path=UITextField[1]
type "demo"
tap path=UITextField[0]
type "lanyu"
screenshot 02-proxy-account-typed
tap text="Login"
settle
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
settle
print
screenshot 03-after-sign-in
)TOUR";

// The same with a proxy script that never ends (--pac demo-loop): each request's script is given
// up after its time limit and the request goes directly, so no sign-in is asked for and the
// lists load all the same.
inline const char* const kProxyLoopTour = R"TOUR(# The proxy tour with a proxy script that never ends (--pac demo-loop).
settle
print
screenshot 01-no-proxy-sign-in
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
settle
print
screenshot 02-lists-loaded-directly
)TOUR";
