#pragma once
// The proxy tour: the start-up's first requests meet the demo proxy's password question while the
// guide shows; the sign-in dialog takes the demo account, the requests go on through the proxy, and
// past the guide the lists have loaded. With a proxy script that never ends (--pac demo-loop)
// each request's script is given up after its time limit and the request goes directly, so no
// sign-in is asked for and the lists load all the same.
#include <string>

inline std::string proxyTour(bool scriptNeverEnds) {
    std::string past = R"TOUR(drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
settle
print
)TOUR";
    if (scriptNeverEnds)
        return "# The proxy tour with a proxy script that never ends (--pac demo-loop).\n"
               "settle\nprint\nscreenshot 01-no-proxy-sign-in\n" + past + "screenshot 02-lists-loaded-directly\n";
    return R"TOUR(# The proxy tour (with --proxy demo, or --pac demo).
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
)TOUR" + past + "screenshot 03-after-sign-in\n";
}
