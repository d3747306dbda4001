/*
 * Opens the camera picker as soon as the view loads, with this screen as the picker's delegate
 * through a weak pointer. When the picker finishes, the recorded file is saved to the album if the
 * album can take it, and the picker is dismissed. videoRecordingAvailable answers whether the
 * camera lists the movie type. registerVideoScreenClasses records two screen classes by name in
 * ClassRegistry, each built by a factory that creates and inits it, and it does so at most once.
 */
#include "Class/Video/myoViewController.h"

#include <algorithm>

#include "Class/Picture/SingleLandPictureViewControllerViewController.h"
#include "platform/foundation/NSURL.h"

void myoViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The picker opens here without videoRecordingAvailable being consulted.
    recordVideo();
}

void myoViewController::recordVideo() {
    auto picker = std::make_shared<UIImagePickerController>();
    picker->init();
    picker->setSourceType(UIImagePickerControllerSourceTypeCamera);
    picker->setDelegate(weakSelf<myoViewController>());
    picker->setAllowsEditing(true);
    picker->setVideoQuality(UIImagePickerControllerQualityTypeMedium);
    picker->setVideoMaximumDuration(30);
    picker->setMediaTypes(UIImagePickerController::availableMediaTypesForSourceType(UIImagePickerControllerSourceTypeCamera));
    presentViewController(picker, true, nullptr);
}

void myoViewController::imagePickerController_didFinishPickingMediaWithInfo(const std::shared_ptr<UIImagePickerController>& picker,
                                                                             const Value& info) {
    // A missing or unreadable media address gives an empty path, and nothing is saved.
    auto url = NSURL::URLWithString(info[UIImagePickerControllerMediaURL].stringValue());
    std::string path = url ? url->path() : "";
    // A recording the album cannot take is dropped.
    if (!path.empty() && UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(path)) UISaveVideoAtPathToSavedPhotosAlbum(path);
    // Dismissed in every case, saved or not.
    if (picker) picker->dismissViewControllerAnimated(true, nullptr);
}

bool myoViewController::videoRecordingAvailable() {
    if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera)) return false;
    auto types = UIImagePickerController::availableMediaTypesForSourceType(UIImagePickerControllerSourceTypeCamera);
    // True only if the camera's media types include kUTTypeMovie.
    return std::find(types.begin(), types.end(), kUTTypeMovie) != types.end();
}

namespace {
// Each registered factory makes a new screen and calls init before handing it back as an NSObject.
template <class T>
void addScreen(const std::string& name) {
    ClassRegistry::add(ClassInfo{name,
                                 [] {
                                     auto screen = std::make_shared<T>();
                                     screen->init();
                                     return std::static_pointer_cast<NSObject>(screen);
                                 },
                                 {}});
}
}  // namespace

void registerVideoScreenClasses() {
    // Later calls return at once, so each name is registered only once.
    static bool done = false;
    if (done) return;
    done = true;
    addScreen<myoViewController>("myoViewController");
    addScreen<SingleLandPictureViewControllerViewController>("SingleLandPictureViewControllerViewController");
}
