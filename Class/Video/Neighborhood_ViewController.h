#pragma once
// The second video list: the video screen for one county.
#include "Class/Video/VedioViewController.h"

class Neighborhood_ViewController : public VedioViewController,
                                    public ScreenSingleton<Neighborhood_ViewController> {
public:
    using ScreenSingleton<Neighborhood_ViewController>::shareController;
    using ScreenSingleton<Neighborhood_ViewController>::attemptDealloc;
    using ScreenSingleton<Neighborhood_ViewController>::existingController;

    void viewDidLoad() override;

    int county() const { return county_; }
    void setCounty(int county) { county_ = county; }

private:
    int county_ = 0;
};
