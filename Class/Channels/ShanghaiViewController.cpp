#include "Class/Channels/ShanghaiViewController.h"

void ShanghaiViewController::viewDidLoad() {
    setCurrentBtnTag(1);   // before the home builds its buttons and asks for its lists
    HotThemeViewController::viewDidLoad();
}
