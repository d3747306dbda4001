#pragma once
// A web page laid out and drawn as a browser does: the HTML layout engine over the platform's
// drawing (Cairo) and text layout (Pango, the application's one font family, Chinese included).
// The web view owns one per page shown; it answers the engine's questions (fonts, text widths,
// pictures, the viewport), draws the page into the view's context, and finds what a tap hits
// (a link, a form field, a button). Pictures are fetched by the web view and handed in as they
// arrive; until then they keep the box their width and height give them.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/NSURL.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"

namespace litehtml {
class context;
class document;
class element;
}  // namespace litehtml

class WebDocumentContainer;
class WebFormControl;

class WebDocument {
public:
    // Pages larger than this (HTML bytes, or elements and words together, counted in the tree
    // the parser builds, those nested deep counting for more) or nested deeper than this are
    // refused: laying them out would take
    // unbounded time, memory or stack (a page of 100,000 words lays out in about a second). So
    // are pages whose style sheets are larger than this, whose selectors tried on every element
    // would take too long, or whose tables make too large a grid.
    static constexpr size_t kMaxHTMLBytes = 5u << 20;
    static constexpr int kMaxNesting = 256;
    static constexpr size_t kMaxElements = 100000;
    static constexpr size_t kMaxStyleBytes = 512u << 10;
    // Text is drawn at most this large (CSS pixels), as in browsers: larger sizes draw at it.
    static constexpr int kMaxFontSize = 10000;
    enum class Refusal { None, TooLarge, TooDeep };
    // Whether a page (UTF-8 HTML) may be loaded at all: a count of its tags and words, then a
    // measure of the tree the parser makes of it, before the engine builds and lays it out.
    static Refusal check(const std::string& html);

    struct Callbacks {
        // A picture the page shows (absolute URL): fetch it and call pictureArrived.
        std::function<void(const std::string& url)> wantPicture;
    };

    explicit WebDocument(Callbacks callbacks);
    ~WebDocument();
    WebDocument(const WebDocument&) = delete;
    WebDocument& operator=(const WebDocument&) = delete;

    // Parses the page (check() first: a refused page gives false and nothing, and `refusal`
    // says why).
    bool load(const std::string& html, const std::shared_ptr<NSURL>& baseURL, Refusal* refusal = nullptr);
    // Lays the page out to the width (points); returns the document's height.
    int layout(int width, int viewportHeight);
    int width() const;
    int height() const;
    // Draws the part of the page within `clip` (page coordinates) with the page's origin at
    // `origin` in the context's user space.
    void draw(const CGContextRef& ctx, CGPoint origin, CGRect clip);

    // What one page's decoded pictures may hold in all (bytes). A picture past it is not kept: it
    // keeps its box (the size its width and height give it, else its own) and draws as a
    // placeholder.
    static constexpr size_t kMaxPictureBytes = 64u << 20;
    // Whether a picture of that many pixels still fits in what the page's pictures may hold.
    bool pictureFits(size_t width, size_t height) const;
    // A picture has arrived (nil: it failed); returns true when the page must be laid out again
    // (its size was not known before). One that does not fit is withheld.
    bool pictureArrived(const std::string& url, const UIImagePtr& image);
    // A picture the page has no room for, of that size (points): it draws as a placeholder.
    bool pictureWithheld(const std::string& url, CGSize size);
    bool isWithheld(const std::string& url) const;
    // What the page's decoded pictures hold (bytes).
    size_t pictureBytes() const;
    bool hasPicture(const std::string& url) const;
    const std::set<std::string>& picturesWanted() const;

    // What a tap at a page point hits.
    struct Hit {
        std::string href;                       // a link's href as written ("" = none)
        std::shared_ptr<WebFormControl> control; // a form control (field, box, button)
        std::shared_ptr<litehtml::element> button;  // a <button> element
    };
    Hit hitTest(int x, int y) const;

    // The form controls in page order.
    std::vector<std::shared_ptr<WebFormControl>> controls() const;
    // The page box (page coordinates) of a form control, or of the first link whose text or href
    // is `textOrHref`.
    std::optional<CGRect> boxOf(const std::shared_ptr<litehtml::element>& element) const;
    std::optional<CGRect> linkBox(const std::string& textOrHref) const;
    std::shared_ptr<litehtml::element> root() const;
    // The URL the page's addresses are relative to: the page's <base>, else the URL it loaded with.
    std::shared_ptr<NSURL> baseURL() const;

    // A form's fields as submitted: the named controls of the form holding `from` (or of the
    // button), in page order, with `submitter` (the button pressed) among them.
    struct Submission {
        std::string action, method;   // method upper-case; action as written
        std::vector<std::pair<std::string, std::string>> fields;
        std::string acceptCharset;    // the form's accept-charset, as written
    };
    std::optional<Submission> formSubmission(const std::shared_ptr<litehtml::element>& from,
                                             const std::shared_ptr<litehtml::element>& submitter) const;
    // The form an element is in (nil: none), and that form's first submit button (what pressing
    // return in one of its fields presses).
    static std::shared_ptr<litehtml::element> formOf(const std::shared_ptr<litehtml::element>& element);
    std::shared_ptr<litehtml::element> defaultButton(const std::shared_ptr<litehtml::element>& from) const;
    // The page box of the control named `nameOrLabel`: a field by name, a button by its label.
    std::optional<CGRect> controlBox(const std::string& nameOrLabel) const;
    // Where the place a fragment names begins (page coordinates, the top of its box): the first
    // element with that id, else the first <a> with that name; none when the page has neither.
    std::optional<CGFloat> anchorTop(const std::string& name) const;

private:
    void forgetPicture(const std::string& url);
    std::unique_ptr<WebDocumentContainer> container_;
    std::unique_ptr<litehtml::context> context_;
    std::shared_ptr<litehtml::document> document_;
};

// A form control the page draws and the reader works: a text or password field, a check box or
// radio button, a push button (submit, reset, button), a text area or a choice list.
class WebFormControl {
public:
    enum class Kind { Text, Password, Hidden, Checkbox, Radio, Submit, Reset, Button, TextArea, Select };
    virtual ~WebFormControl() = default;
    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    void setValue(const std::string& v) { value_ = v; }
    bool checked() const { return checked_; }
    void setChecked(bool c) { checked_ = c; }
    bool focused() const { return focused_; }
    void setFocused(bool f) { focused_ = f; }
    bool disabled() const { return disabled_; }
    bool takesText() const { return kind_ == Kind::Text || kind_ == Kind::Password || kind_ == Kind::TextArea; }
    bool isButton() const { return kind_ == Kind::Submit || kind_ == Kind::Reset || kind_ == Kind::Button; }
    // The choice list's options (label, value) and the chosen one.
    const std::vector<std::pair<std::string, std::string>>& options() const { return options_; }
    size_t selectedIndex() const { return selected_; }
    void select(size_t i);
    virtual std::shared_ptr<litehtml::element> element() = 0;

protected:
    Kind kind_ = Kind::Text;
    std::string name_, value_;
    bool checked_ = false, focused_ = false, disabled_ = false;
    std::vector<std::pair<std::string, std::string>> options_;
    size_t selected_ = 0;
};
