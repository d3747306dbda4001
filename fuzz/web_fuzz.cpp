// Web pages as the web view loads them: any HTML bytes are checked, parsed, laid out at a width
// the input picks, drawn, tapped and their forms read, without a crash, a hang or a leak; a page
// the check refuses is never parsed.
#include "fuzz/FuzzSupport.h"
#include "platform/graphics/CGContext.h"
#include "platform/uikit/WebDocument.h"

// fontconfig keeps the patterns of the fonts it is asked for in caches that LeakSanitizer counts
// as leaks (the test suite runs with the same suppression); every other leak is a finding.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    int width = fdp.ConsumeIntegralInRange<int>(1, 1024);
    int tapX = fdp.ConsumeIntegralInRange<int>(0, 1024), tapY = fdp.ConsumeIntegralInRange<int>(0, 4096);
    std::string html = fdp.ConsumeRemainingBytesAsString();
    WebDocument page(WebDocument::Callbacks{});
    bool loaded = page.load(html, NSURL::URLWithString("http://127.0.0.1/page.html"));
    FUZZ_CHECK(loaded == (WebDocument::check(html) == WebDocument::Refusal::None), html);
    if (!loaded) return 0;
    int height = page.layout(width, 480);
    FUZZ_CHECK(height >= 0, html);
    // The first screens of the page, as the view draws them.
    CGFloat shown = std::min(height, 2048) + 1;
    auto ctx = CGContextCreateTopLeft(CGSizeMake(width, shown), true, 1);
    if (ctx) page.draw(ctx, CGPointZero, CGRectMake(0, 0, width, shown));
    auto hit = page.hitTest(tapX, tapY);
    if (hit.control) (void)page.formSubmission(hit.control->element(), hit.control->element());
    for (const auto& c : page.controls()) (void)page.formSubmission(c->element(), nullptr);
    return 0;
}
