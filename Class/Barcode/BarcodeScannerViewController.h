#pragma once
// The QR scanner screen (nib "BarcodeScannerViewController"): for now a titled screen with a
// note that scanning is not available yet.
#include "Class/Base/NaViewController.h"
#include "Class/Main/ShowContentDelegate.h"

class BarcodeScannerViewController : public NaViewController, public ShowContentClient {
public:
    static void registerNib();
    void init() override;
    void viewDidLoad() override;
};
