#pragma once
// The second video list ("jiefang"): the video screen with a singleton of its own, pushed over
// the first when its button is tapped.
#include "Class/Video/VedioViewController.h"

class Neighborhood_ViewController : public VedioViewController,
                                    public ScreenSingleton<Neighborhood_ViewController> {
public:
    using ScreenSingleton<Neighborhood_ViewController>::shareController;
    using ScreenSingleton<Neighborhood_ViewController>::attemptDealloc;
    using ScreenSingleton<Neighborhood_ViewController>::existingController;

    void viewDidLoad() override;
};
