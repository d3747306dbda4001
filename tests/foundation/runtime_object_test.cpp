// The object base: runtime class names, descriptions and the registry of classes by name.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

namespace screens {
// deallocs counts calls of the class method registered below; it is reset at the start of the test
// because it is static.
struct HotThemeViewController : NSObject {
    static int deallocs;
};
int HotThemeViewController::deallocs = 0;
// For this template, className must drop both the template arguments and the namespace.
template <class T>
struct Holder : NSObject {};
}  // namespace screens

namespace {

TEST(RuntimeObject, ClassNamesAndDescriptions) {
    std::shared_ptr<NSObject> screen = std::make_shared<screens::HotThemeViewController>();
    EXPECT_EQ(screen->className(), "HotThemeViewController");  // the most derived class, no namespace
    EXPECT_EQ(std::make_shared<screens::Holder<int>>()->className(), "Holder");
    char addr[32];
    std::snprintf(addr, sizeof addr, "%p", static_cast<const void*>(screen.get()));
    // description has the form "<ClassName: address>", with the address printed as %p prints it.
    EXPECT_EQ(screen->description(), std::string("<HotThemeViewController: ") + addr + ">");
    EXPECT_TRUE(screen->isKindOf<screens::HotThemeViewController>());
    EXPECT_EQ(screen->self<screens::HotThemeViewController>().get(), screen.get());
}

TEST(RuntimeObject, ClassesAreFoundByName) {
    screens::HotThemeViewController::deallocs = 0;
    // Registering binds a name to a factory and to a table of class methods looked up by name.
    ClassRegistry::add(ClassInfo{"HotThemeViewController",
                                 [] { return std::make_shared<screens::HotThemeViewController>(); },
                                 {{"attemptDealloc", [] { ++screens::HotThemeViewController::deallocs; }}}});
    const ClassInfo* info = ClassRegistry::find("HotThemeViewController");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->create()->className(), "HotThemeViewController");
    // callClassMethod returns true and runs the method only when both the class and the method are
    // registered.
    EXPECT_TRUE(ClassRegistry::callClassMethod("HotThemeViewController", "attemptDealloc"));
    EXPECT_EQ(screens::HotThemeViewController::deallocs, 1);

    // Unknown classes and methods answer no and call nothing.
    EXPECT_EQ(ClassRegistry::find("PictureContentViewController"), nullptr);
    // An unknown class or an unknown method returns false and leaves the counter at 1.
    EXPECT_FALSE(ClassRegistry::callClassMethod("PictureContentViewController", "attemptDealloc"));
    EXPECT_FALSE(ClassRegistry::callClassMethod("HotThemeViewController", "shareController"));
    EXPECT_EQ(screens::HotThemeViewController::deallocs, 1);
}

}  // namespace
