#pragma once
// Records a video with the device camera and saves it to the saved-photos album. Nothing in the
// application opens this screen.
#include <memory>

#include "platform/uikit/UIMediaFakes.h"
#include "platform/uikit/UIViewController.h"

class myoViewController : public UIViewController, public UIImagePickerControllerDelegate {
public:
    void viewDidLoad() override;
    // Presents the camera picker: editing allowed, medium quality, at most 30 s, every media
    // type the camera offers.
    void recordVideo();
    void imagePickerController_didFinishPickingMediaWithInfo(const std::shared_ptr<UIImagePickerController>& picker,
                                                             const Value& info) override;
    // Whether the camera can record movies.
    static bool videoRecordingAvailable();
};

// Lets `open` make the screens nothing in the application opens: myoViewController and
// SingleLandPictureViewControllerViewController.
void registerVideoScreenClasses();
