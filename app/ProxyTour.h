#pragma once
// The proxy tour: past the guide, the first request meets the demo proxy's password question;
// the sign-in dialog takes the demo account and the request goes on through the proxy.
inline const char* const kProxyTour = R"TOUR(# The proxy tour (with --proxy demo, or --pac demo).
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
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
print
screenshot 03-after-sign-in
)TOUR";
