#include "Class/Picture/MyPictureViewController.h"

#include "Class/Base/ImageCacheHooks.h"
#include "platform/graphics/UIColor.h"

void MyPictureViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    titleLabel()->setText("图片新闻");
}

void MyPictureViewController::didReceiveMemoryWarning() {
    NaViewController::didReceiveMemoryWarning();
    ImageCacheHooks::clearDisk();
    ImageCacheHooks::clearMemory();
}
