#include "Class/Channels/NetEvaluationViewController.h"

#include "Class/More/MyMoreViewController.h"
#include "platform/graphics/UIColor.h"

void NetEvaluationViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    titleLabel()->setText("观点");
    leftBt()->setHidden(true);   // a tab's root screen has nowhere to go back to
    righttBt()->setHidden(false);
}

// The settings hub, opened through the host.
void NetEvaluationViewController::rightAction() { MyMoreViewController::showThrough(delegate()); }
