#pragma once
// An alert that draws nothing of its own.
#include "platform/uikit/UIAlertView.h"

class MyAlertView : public UIAlertView {
public:
    void initWithFrame(CGRect frame) override { UIAlertView::initWithFrame(frame); }
    void drawRect(CGRect) override {}
};
