/*
 * Runs a web view that fetches a page, or takes HTML given in code, and hands it to a WebDocument
 * for layout, hit testing and drawing, while keeping a back/forward history. Each load goes
 * through navigate, which asks the delegate, cancels the current load and starts the new one on a
 * later run-loop turn. Connection callbacks gather bytes until connectionDidFinishLoading decodes
 * them and commitPage installs the page. loadSerial_ ties scheduled work and callbacks to the load
 * that started them, and pageSerial_ ties picture fetches and choice sheets to the page that asked
 * for them. A separate scan, parsePage, reads the raw HTML for the title, text, links and forms
 * that the script answers, clickLink and submitForm use.
 */
#include "platform/uikit/UIWebView.h"

#include <litehtml.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/foundation/NSString.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UITextInput.h"
#include "platform/uikit/WebChoiceSheet.h"
#include "platform/uikit/WebDocument.h"

namespace {

// Web views alive now, to tell whether any is loading.
std::set<const UIWebView*>& liveWebViews() {
    // Made with new and never deleted, so the set stays usable by web view destructors that run
    // during static destruction.
    static std::set<const UIWebView*>& views = *new std::set<const UIWebView*>;
    return views;
}

// Loads begun by any web view so far.
unsigned long long& loadsStarted() {
    // Counts each navigation that got past the delegate; it is never reset.
    static unsigned long long count = 0;
    return count;
}

// A numeric character reference's code point; what UTF-8 cannot carry becomes U+FFFD.
void appendReferencedCharacter(std::string& out, unsigned long cp) {
    // Zero, values above U+10FFFF and the surrogate range D800–DFFF all become U+FFFD, so
    // "&#xD800;" gives the replacement character.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    ::appendUTF8(out, char32_t(cp));
}

// Decodes the named references in the table plus decimal and hex numeric ones; anything else keeps
// its '&' as plain text.
std::string decodeEntities(const std::string& s) {
    static const std::map<std::string, std::string>& named = *new std::map<std::string, std::string>{
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "},
        {"copy", "\u00A9"}, {"reg", "\u00AE"}, {"middot", "\u00B7"}, {"hellip", "\u2026"},
        {"mdash", "\u2014"}, {"ndash", "\u2013"}, {"laquo", "\u00AB"}, {"raquo", "\u00BB"},
    };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        // Only a ';' at most 10 characters after the '&' ends a reference; otherwise the '&' is
        // copied and the scan goes on with the next character, so the rest comes through as text.
        size_t semi = s.find(';', i + 1);
        if (semi == std::string::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        // The reference's body between '&' and ';', such as "amp" or "#x41".
        std::string name = s.substr(i + 1, semi - i - 1);
        if (!name.empty() && name[0] == '#') {
            unsigned long cp = 0;
            // "#x" or "#X" marks hex digits; any other "#" marks decimal digits.
            bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            std::string digits = name.substr(hex ? 2 : 1);
            // At most 8 digits, so the value fits an unsigned long before the range check: 8 hex
            // digits reach 0xFFFFFFFF, 8 decimal ones 99,999,999.
            bool ok = !digits.empty() && digits.size() <= 8 &&
                      std::all_of(digits.begin(), digits.end(),
                                  [&](char c) { return hex ? std::isxdigit((unsigned char)c) : std::isdigit((unsigned char)c); });
            if (!ok) {
                out += '&';
                continue;
            }
            // For "&#x41;" the digits are "41" in base 16, so cp is 65 and 'A' is appended.
            cp = std::stoul(digits, nullptr, hex ? 16 : 10);
            appendReferencedCharacter(out, cp);
            // Jumping to the ';' lets the loop's ++i step past it.
            i = semi;
        } else if (auto it = named.find(name); it != named.end()) {
            out += it->second;
            i = semi;
        } else {
            // An unknown name such as "&foo;" keeps its '&', and "foo;" is copied on the following
            // passes.
            out += '&';
        }
    }
    return out;
}

// A start or end tag as parseTag reads it.
struct Tag {
    std::string name;      // lower case, without '/'
    bool closing = false;
    // When a name repeats, the first value read is kept.
    std::map<std::string, std::string> attrs;   // names lower case, values decoded
};

// Parses "<...>" starting at html[i] == '<'; returns the index after '>' (npos when unterminated).
size_t parseTag(const std::string& html, size_t i, Tag& tag) {
    // A leading '/' marks an end tag; the name then runs over letters, digits, '-' and ':', so
    // "</DIV>" gives "div" with closing set.
    size_t j = i + 1;
    if (j < html.size() && html[j] == '/') {
        tag.closing = true;
        ++j;
    }
    size_t nameStart = j;
    while (j < html.size() && (std::isalnum((unsigned char)html[j]) || html[j] == '-' || html[j] == ':')) ++j;
    tag.name = lowercaseASCII(html.substr(nameStart, j - nameStart));
    // Each pass reads one attribute: a name, then optionally '=' and a quoted or bare value;
    // blanks and '/' between attributes are skipped, so "<br/>" has none.
    while (j < html.size() && html[j] != '>') {
        if (std::isspace((unsigned char)html[j]) || html[j] == '/') {
            ++j;
            continue;
        }
        size_t an = j;
        while (j < html.size() && !std::isspace((unsigned char)html[j]) && html[j] != '=' && html[j] != '>' && html[j] != '/') ++j;
        std::string attr = lowercaseASCII(html.substr(an, j - an));
        std::string value;
        while (j < html.size() && std::isspace((unsigned char)html[j])) ++j;
        if (j < html.size() && html[j] == '=') {
            ++j;
            while (j < html.size() && std::isspace((unsigned char)html[j])) ++j;
            if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
                char q = html[j++];
                size_t end = html.find(q, j);
                // A quote without its partner makes the whole tag unterminated.
                if (end == std::string::npos) return std::string::npos;
                value = html.substr(j, end - j);
                j = end + 1;
            } else {
                size_t vs = j;
                while (j < html.size() && !std::isspace((unsigned char)html[j]) && html[j] != '>') ++j;
                value = html.substr(vs, j - vs);
            }
        }
        // Empty names are dropped, and in <a href="x" href="y"> the href stays "x".
        if (!attr.empty() && !tag.attrs.count(attr)) tag.attrs[attr] = decodeEntities(value);
        // Keeps each pass moving forward even when it read nothing.
        if (an == j) ++j;   // never stand still
    }
    // Input that ends before '>' gives npos.
    return j < html.size() ? j + 1 : std::string::npos;
}

// Tags around which parsePage starts a new line of text, whether they open or close.
bool isBlock(const std::string& n) {
    static const std::set<std::string>& blocks = *new std::set<std::string>{
        "p", "div", "br", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6", "table", "ul", "ol", "form",
        "hr", "center", "section", "article", "header", "footer", "blockquote", "pre", "dd", "dt", "body",
    };
    return blocks.count(n) > 0;
}

// Collapses blanks; lines trimmed; empty lines dropped.
std::string tidyText(const std::string& raw) {
    // For " a  b \n\n c" the result is "a b\nc": blank runs shrink to one space, lines are trimmed
    // and empty ones go.
    std::string out, line;
    bool space = false;
    auto flush = [&] {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) {
            if (!out.empty()) out += '\n';
            out += line;
        }
        line.clear();
        space = false;
    };
    for (char c : raw) {
        if (c == '\n') {
            flush();
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
            // A blank only marks a pending space, and only after text on the line, so leading
            // blanks vanish and a space is written just before the next character.
            space = !line.empty();
        } else {
            if (space) line += ' ';
            space = false;
            line += c;
        }
    }
    flush();
    return out;
}

// Tidies the text, then joins its lines with spaces: link text "Next\n  page" becomes "Next page".
std::string collapse(const std::string& s) {
    std::string t = tidyText(s);
    std::replace(t.begin(), t.end(), '\n', ' ');
    return t;
}

// The charset a label names as browsers read it: GB2312's labels name GBK, which holds it and
// which the pages labelled so are written in. Lower case; "" for UTF-8.
std::string webCharset(const std::string& label) {
    // Built once and never destroyed, like the other lookup tables here.
    static const std::set<std::string>& gbk = *new std::set<std::string>{
        "gb2312", "gb_2312", "gb_2312-80", "csgb2312", "chinese", "iso-ir-58", "csiso58gb231280", "x-gbk", "gbk"};
    std::string name = lowercaseASCII(trimWhitespaceAndNewlines(label));
    if (gbk.count(name)) return "gbk";
    // " GB2312 " gives "gbk", "UTF8" gives "", and "Shift_JIS" gives "shift_jis".
    return name == "utf-8" || name == "utf8" ? "" : name;
}

// The charset a form with this accept-charset is sent in: the first of its labels (apart by
// spaces or commas) that names a known charset, else the page's. The UTF-16 and UTF-32 forms send
// UTF-8, as their bytes would not survive in a URL.
std::string formCharset(const std::string& acceptCharset, const std::string& pageCharset) {
    // For "bogus, gb2312" the unknown "bogus" is skipped and "gbk" is returned when
    // encodingForIANACharSetName knows it; "utf-8" or "utf-16" first returns "" at once, which
    // means UTF-8.
    size_t i = 0;
    while (i < acceptCharset.size()) {
        size_t end = acceptCharset.find_first_of(" \t\r\n\f,", i);
        if (end == std::string::npos) end = acceptCharset.size();
        std::string written = acceptCharset.substr(i, end - i);
        // Stepping past the separator; two separators in a row give an empty piece, which is
        // skipped.
        i = end + 1;
        if (written.empty()) continue;
        std::string label = webCharset(written);
        if (label.empty() || label.rfind("utf-16", 0) == 0 || label.rfind("utf-32", 0) == 0) return "";
        if (encodingForIANACharSetName(label)) return label;
    }
    return pageCharset;
}

// The page's text in UTF-8: the charset of the response, else of the page's own <meta>, else
// UTF-8; bytes that do not fit it are kept as they came. `used` gets the charset read ("" for
// UTF-8).
std::string decodePage(const Bytes& bytes, std::optional<std::string> charset, std::string* used = nullptr) {
    // Only when the response named no charset: the first 2048 bytes, lower-cased, are searched for
    // "charset=" with a "<meta" somewhere before it.
    if (!charset) {
        std::string head = lowercaseASCII(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min<size_t>(bytes.size(), 2048))));
        size_t at = head.find("charset=");
        if (at != std::string::npos && head.rfind("<meta", at) != std::string::npos) {
            // Quotes and spaces after "charset=" are skipped and the name runs over letters,
            // digits, '-' and '_', so <meta charset="Shift_JIS"> gives "shift_jis".
            size_t b = at + 8;
            while (b < head.size() && (head[b] == '"' || head[b] == '\'' || head[b] == ' ')) ++b;
            size_t e = b;
            while (e < head.size() && (std::isalnum((unsigned char)head[e]) || head[e] == '-' || head[e] == '_')) ++e;
            if (e > b) charset = head.substr(b, e - b);
        }
    }
    // Cleared first so a fallback reports "" (UTF-8).
    if (used) used->clear();
    std::string name = charset ? webCharset(*charset) : "";
    if (!name.empty())
        if (auto enc = encodingForIANACharSetName(name))
            if (auto text = stringWithData(bytes, *enc)) {
                if (used) *used = name;
                return *text;
            }
    // No charset, UTF-8, an unknown name or a failed conversion: the bytes are copied unchanged
    // and read as UTF-8.
    return std::string(bytes.begin(), bytes.end());
}

// The error a load ends with when the delegate refuses one of its redirects.
std::shared_ptr<NSError> frameLoadInterrupted(const std::shared_ptr<NSURL>& url) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, Value(std::string("Frame load interrupted")));
    if (url) info.set(NSURLErrorFailingURLStringErrorKey, Value(url->absoluteString()));
    return NSError::errorWithDomain(WebKitErrorDomain, WebKitErrorFrameLoadInterruptedByPolicyChange, Value(std::move(info)));
}

// Pictures of pages by absolute URL, oldest first out, as many and as much as the cache holds.
struct PagePictures {
    // Pictures by absolute URL; order keeps the URLs oldest first, and bytes is the running total
    // of bytesOf over images.
    std::map<std::string, UIImagePtr> images;
    std::vector<std::string> order;
    size_t bytes = 0;
    // An estimate of four bytes per pixel: a 100×50 picture counts as 20,000 bytes; a null image
    // counts as 0.
    static size_t bytesOf(const UIImagePtr& image) {
        return image ? CGImageGetWidth(image->CGImage()) * CGImageGetHeight(image->CGImage()) * 4 : 0;
    }
    void put(const std::string& url, const UIImagePtr& image) {
        // A picture larger than the whole budget is not cached, and nothing is evicted for it.
        if (bytesOf(image) > UIWebView::kPictureCacheBytes) return;
        // Replacing a URL's picture keeps its place in order and adjusts the total by the size
        // difference.
        if (auto old = images.find(url); old != images.end()) {
            bytes -= bytesOf(old->second);
            old->second = image;
        } else {
            images[url] = image;
            order.push_back(url);
        }
        bytes += bytesOf(image);
        // Oldest entries go until both the count and byte limits hold; the new one is last in
        // order, so it goes only if older ones cannot make room.
        while (order.size() > UIWebView::kPictureCacheSize || bytes > UIWebView::kPictureCacheBytes) {
            bytes -= bytesOf(images[order.front()]);
            images.erase(order.front());
            order.erase(order.begin());
        }
    }
};
PagePictures& pagePictures() {
    static auto* pictures = new PagePictures;   // main thread only; never destroyed
    return *pictures;
}

// The page's taps go along with the recognisers the application puts on the view.
class PageTapDelegate : public UIGestureRecognizerDelegate {
public:
    // Returning true lets the page's tap recogniser fire together with any the application adds.
    std::optional<bool> gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(
        const std::shared_ptr<UIGestureRecognizer>&, const std::shared_ptr<UIGestureRecognizer>&) override {
        return true;
    }
};

// The error for a page WebDocument will not show, with a message naming why.
std::shared_ptr<NSError> pageRefused(const std::shared_ptr<NSURL>& url, WebDocument::Refusal why) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, Value(std::string(why == WebDocument::Refusal::TooLarge
                                                              ? "The page is too large to show"
                                                              : "The page is nested too deeply to show")));
    if (url) info.set(NSURLErrorFailingURLStringErrorKey, Value(url->absoluteString()));
    return NSError::errorWithDomain(WebKitErrorDomain, WebKitErrorCannotShowContent, Value(std::move(info)));
}

}  // namespace

// Registered so loadingCount sees this view while it lives.
UIWebView::UIWebView() { liveWebViews().insert(this); }

UIWebView::~UIWebView() {
    // Removed first so the count never reads a view being destroyed; the connection is cancelled
    // so it calls back no more.
    liveWebViews().erase(this);
    if (connection_) connection_->cancel();
}

void UIWebView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setBackgroundColor(UIColor::whiteColor());
    // Made only once, so a second initWithFrame keeps the existing scroll view and tap recogniser.
    if (!scrollView_) {
        scrollView_ = std::make_shared<UIScrollView>();
        scrollView_->initWithFrame(bounds());
        scrollView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        scrollView_->setAlwaysBounceVertical(true);   // pages bounce even when they are short
        addSubview(scrollView_);
        // Taps on the page: links, and (below) form fields and buttons.
        auto tap = std::make_shared<UITapGestureRecognizer>();
        tap->initWithTarget(self<UIWebView>(), &UIWebView::pageTapped);
        // Touches still reach the views under the page while the tap is recognised.
        tap->setCancelsTouchesInView(false);
        // Kept by the view so the recogniser's delegate lives as long as the view does.
        tapDelegate_ = std::make_shared<PageTapDelegate>();
        tap->setDelegate(tapDelegate_);
        scrollView_->addGestureRecognizer(tap);
    }
}

bool UIWebView::anyLoading() { return loadingCount() > 0; }

unsigned long long UIWebView::loadsStartedCount() { return loadsStarted(); }

// Each live view adds 1 while it loads, so three views with two loading give 2.
int UIWebView::loadingCount() {
    int n = 0;
    for (const UIWebView* v : liveWebViews()) n += v->loading_;
    return n;
}

bool UIWebView::isLoading() const { return loading_; }
// historyIndex_ is -1 before any page is committed, and 0 on the first entry, so going back needs
// an index of at least 1.
bool UIWebView::canGoBack() const { return historyIndex_ > 0; }
bool UIWebView::canGoForward() const { return historyIndex_ >= 0 && historyIndex_ + 1 < long(history_.size()); }

void UIWebView::loadRequest(const std::shared_ptr<NSURLRequest>& request) {
    // A null request becomes one with no URL; the view keeps its own copy so the caller's later
    // changes do not reach it.
    navigate(request ? request->copy() : NSURLRequest::requestWithURL(nullptr), UIWebViewNavigationTypeOther, std::nullopt,
             false);
}

void UIWebView::loadHTMLString(const std::string& html, const std::shared_ptr<NSURL>& baseURL) {
    // about:blank stands for "no base", and commitPage then gives the page no URL.
    auto url = baseURL ? baseURL : NSURL::URLWithString("about:blank");
    navigate(NSURLRequest::requestWithURL(url), UIWebViewNavigationTypeOther, html, false);
}

void UIWebView::loadData(const Bytes& data, const std::string&, const std::string& encodingName,
                         const std::shared_ptr<NSURL>& baseURL) {
    // Read in the encoding given, else the one the page's <meta> names, as a loaded page is.
    std::string charset;
    // The given encoding name, lower-cased, wins over the page's <meta>; charset receives the name
    // actually read.
    std::string html = decodePage(data, encodingName.empty() ? std::nullopt : std::optional<std::string>(lowercaseASCII(encodingName)),
                                  &charset);
    // navigate takes this field at once, so it applies only to the load that follows.
    inlineCharset_ = charset;   // the page's forms go in it
    loadHTMLString(html, baseURL);
}

void UIWebView::navigateFromPage(const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType type) {
    if (request) navigate(request->copy(), type, std::nullopt, false);
}

// Does nothing when no load runs; bumping loadSerial_ makes any scheduled start or inline commit
// of the old load drop out.
void UIWebView::cancelPending(bool report) {
    if (!loading_) return;
    auto url = request_ ? request_->URL() : nullptr;
    if (connection_) connection_->cancel();
    connection_.reset();
    loading_ = false;
    pendingHistoryIndex_.reset();
    ++loadSerial_;
    // With report set the delegate hears NSURLErrorCancelled for the abandoned URL.
    if (report)
        if (auto d = delegate()) d->webView_didFailLoadWithError(self<UIWebView>(), NSURLErrorMake(NSURLErrorCancelled, url));
}

void UIWebView::navigate(const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType type,
                         std::optional<std::string> inlineHTML, bool fromHistory) {
    auto me = self<UIWebView>();
    // Taken before the delegate is asked, so even a refused navigation uses up the charset set by
    // loadData, goBack, goForward or reload.
    std::string inlineCharset = std::exchange(inlineCharset_, std::string());
    // A refusal leaves any load already running untouched.
    if (auto d = delegate())
        if (!d->webView_shouldStartLoadWithRequest(me, request, type)) return;
    // about:blank is shown as an empty page without a connection.
    if (!inlineHTML && request->URL() && request->URL()->absoluteString() == "about:blank") inlineHTML = "";
    // cancelPending clears pendingHistoryIndex_, so the target that goBack, goForward or reload
    // set is saved first and restored after; other navigations drop it.
    std::optional<long> historyTarget = fromHistory ? pendingHistoryIndex_ : std::nullopt;
    cancelPending(true);
    pendingHistoryIndex_ = historyTarget;
    loading_ = true;
    ++loadsStarted();
    request_ = request;
    pendingType_ = type;
    // The serial each scheduled step checks to tell whether this load is still the current one.
    unsigned long serial = ++loadSerial_;
    std::weak_ptr<UIWebView> weak = me;
    // The load starts after the call that asked for it, as on the device.
    RunLoop::main().perform([weak, serial, inlineHTML, inlineCharset] {
        auto v = weak.lock();
        if (!v || v->loadSerial_ != serial || !v->loading_) return;
        if (auto d = v->delegate()) d->webViewDidStartLoad(v);
        if (v->loadSerial_ != serial || !v->loading_) return;
        if (inlineHTML) {
            // HTML given in code is committed one more turn later, after the delegate has heard
            // the start.
            RunLoop::main().perform([weak, serial, html = *inlineHTML, inlineCharset] {
                auto w = weak.lock();
                if (!w || w->loadSerial_ != serial || !w->loading_) return;
                auto url = w->request_->URL();
                w->incomingCharset_ = inlineCharset;
                std::shared_ptr<NSError> refusal;
                // about:blank commits with no URL, so links resolve against nothing and the
                // history keeps the HTML itself.
                if (w->commitPage(html, url && url->absoluteString() != "about:blank" ? url : nullptr, 0, &refusal))
                    w->finishLoad();
                else
                    w->failLoad(refusal);
            });
            return;
        }
        // Response and bytes from an earlier connection are dropped before the new fetch.
        v->response_.reset();
        v->received_.clear();
        auto c = std::make_shared<NSURLConnection>();
        v->connection_ = c;
        // The view is the connection's delegate through a weak pointer, and the fetch starts
        // straight away.
        c->initWithRequest(v->request_, std::weak_ptr<NSURLConnectionDelegate>(v), true);
    });
}

std::shared_ptr<NSURLRequest> UIWebView::connection_willSendRequest(const std::shared_ptr<NSURLConnection>& c,
                                                                    const std::shared_ptr<NSURLRequest>& request,
                                                                    const std::shared_ptr<NSURLResponse>& redirectResponse) {
    // Only redirects of the current connection reach the delegate; the first request and old
    // connections pass through unchanged.
    if (c != connection_ || !redirectResponse) return request;
    auto me = self<UIWebView>();
    if (auto d = delegate()) {
        // A refused redirect ends the load as cancelPending would, but with a
        // frame-load-interrupted error; returning null stops the redirect.
        if (!d->webView_shouldStartLoadWithRequest(me, request, UIWebViewNavigationTypeOther)) {
            c->cancel();
            connection_.reset();
            loading_ = false;
            pendingHistoryIndex_.reset();
            ++loadSerial_;
            if (auto d2 = delegate()) d2->webView_didFailLoadWithError(me, frameLoadInterrupted(request->URL()));
            return nullptr;
        }
    }
    // The redirected request becomes request_, so the history entry and any fallback URL follow
    // it.
    request_ = request->copy();
    return request;
}

void UIWebView::connection_didReceiveResponse(const std::shared_ptr<NSURLConnection>& c, const std::shared_ptr<NSURLResponse>& r) {
    if (c != connection_) return;
    response_ = r;
    // Each new response starts the body over, so only the last response's bytes are kept.
    received_.clear();
}

void UIWebView::connection_didReceiveData(const std::shared_ptr<NSURLConnection>& c, const Bytes& data) {
    if (c != connection_) return;
    // Checked before appending, so received_ never grows past kMaxHTMLBytes.
    if (received_.size() + data.size() > WebDocument::kMaxHTMLBytes) {
        // More than any page the view lays out: stop fetching it now.
        c->cancel();
        connection_.reset();
        received_.clear();
        failLoad(pageRefused(request_ ? request_->URL() : nullptr, WebDocument::Refusal::TooLarge));
        return;
    }
    received_.insert(received_.end(), data.begin(), data.end());
}

void UIWebView::connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>& c) {
    if (c != connection_) return;
    connection_.reset();
    long status = 0;
    // Status stays 0 for responses that are not HTTP.
    if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response_)) status = http->statusCode();
    std::string html;
    auto mime = response_ ? response_->MIMEType() : std::nullopt;
    // Only untyped, text, XML or JSON bodies are decoded; for others, such as image/png, html
    // stays empty and an empty page is committed.
    if (!mime || mime->rfind("text/", 0) == 0 || mime->find("xml") != std::string::npos || mime->find("json") != std::string::npos)
        html = decodePage(received_, response_ ? response_->textEncodingName() : std::nullopt, &incomingCharset_);
    received_.clear();
    if (mime && *mime == "text/plain") html = "<pre>" + html + "</pre>";   // shown as it is, not parsed
    // The response's URL is the final one after redirects; the request's is used when there is
    // none.
    auto url = response_ && response_->URL() ? response_->URL() : request_->URL();
    std::shared_ptr<NSError> refusal;
    if (commitPage(html, url, status, &refusal)) finishLoad();
    else failLoad(refusal);
}

void UIWebView::connection_didFailWithError(const std::shared_ptr<NSURLConnection>& c, const std::shared_ptr<NSError>& e) {
    if (c != connection_) return;
    connection_.reset();
    failLoad(e);
}

bool UIWebView::commitPage(const std::string& html, const std::shared_ptr<NSURL>& url, long status,
                           std::shared_ptr<NSError>* refusal) {
    // The next page's serial is worked out now but stored only once the page is accepted, so
    // pictures asked for by a refused page never match pageSerial_.
    unsigned long serial = pageSerial_ + 1;
    std::weak_ptr<UIWebView> weak = self<UIWebView>();
    WebDocument::Callbacks callbacks;
    // Pictures are fetched after the page is in place, each once per page.
    callbacks.wantPicture = [weak, serial](const std::string& pictureURL) {
        RunLoop::main().perform([weak, serial, pictureURL] {
            if (auto v = weak.lock()) v->fetchPicture(pictureURL, serial);
        });
    };
    auto page = std::make_unique<WebDocument>(std::move(callbacks));
    WebDocument::Refusal why = WebDocument::Refusal::None;
    // Only a load that fails with a refusal is rejected; the current page, history and focus then
    // stay as they were.
    if (!page->load(html, url, &why) && why != WebDocument::Refusal::None) {
        if (refusal) *refusal = pageRefused(url ? url : request_->URL(), why);
        return false;
    }
    // Resigning here clears focused_ before the control's page goes.
    if (focused_) resignFirstResponder();   // the field belonged to the page that goes
    pageSerial_ = serial;
    picturesWaiting_.clear();   // the page that asked for them goes
    page_ = std::move(page);
    // -1 makes the next layoutSubviews lay the new page out whatever the width.
    pageLaidOutWidth_ = -1;
    html_ = html;
    pageURL_ = url;
    pageStatus_ = status;
    pageCharset_ = std::exchange(incomingCharset_, std::string());
    // Runs after pageURL_ and page_ are set, because its links resolve against linkBase.
    parsePage();
    HistoryEntry entry{request_, std::nullopt, pageCharset_};
    if (!url) entry.html = html;   // HTML given in code comes back from the history as it was
    else if (request_->URL() && request_->URL()->absoluteString() == "about:blank") entry.html = html;
    // A history navigation replaces its target entry in place; a reload or resubmission replaces
    // the current entry or starts the history; anything else drops the forward entries and
    // appends, so [A,B,C] at index 0 followed by a link to D gives [A,D] at index 1.
    if (pendingHistoryIndex_ && *pendingHistoryIndex_ >= 0 && *pendingHistoryIndex_ < long(history_.size())) {
        historyIndex_ = *pendingHistoryIndex_;
        history_[size_t(historyIndex_)] = entry;
    } else if (pendingType_ == UIWebViewNavigationTypeReload || pendingType_ == UIWebViewNavigationTypeFormResubmitted) {
        if (historyIndex_ >= 0) history_[size_t(historyIndex_)] = entry;
        else history_.push_back(entry), historyIndex_ = 0;
    } else {
        if (historyIndex_ + 1 < long(history_.size())) history_.resize(size_t(historyIndex_ + 1));
        history_.push_back(entry);
        historyIndex_ = long(history_.size()) - 1;
    }
    pendingHistoryIndex_.reset();
    // A new page starts at its top.
    if (scrollView_) scrollView_->setContentOffset(CGPointZero);
    setNeedsLayout();
    setNeedsDisplay();
    return true;
}

// Empties the shared cache of every web view.
void UIWebView::clearPictureCache() { pagePictures() = PagePictures(); }

void UIWebView::fetchPicture(const std::string& url, unsigned long pageSerial) {
    // A picture for a page that has since gone is not fetched; a cached one is handed to the page
    // at once.
    if (!page_ || pageSerial != pageSerial_) return;
    auto& cache = pagePictures();
    if (auto it = cache.images.find(url); it != cache.images.end()) return pictureArrived(url, it->second);
    // A page of many pictures must not open a connection for each at once.
    if (picturesLoading_ >= kPictureFetchesAtOnce) {
        // Waiting URLs are fetched by fetchWaitingPictures as earlier fetches end.
        picturesWaiting_.push_back(url);
        return;
    }
    ++picturesLoading_;
    auto request = NSURLRequest::requestWithURL(NSURL::URLWithString(url));
    std::weak_ptr<UIWebView> weak = self<UIWebView>();
    NSURLConnection::sendAsynchronousRequest(
        request, [weak, pageSerial, url](const std::shared_ptr<NSURLResponse>& response, const Bytes& data,
                                         const std::shared_ptr<NSError>& error) {
            auto v = weak.lock();
            if (!v) return;
            // Counted down even when the page has gone, so the count of fetches in flight stays
            // true.
            --v->picturesLoading_;
            auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
            // An error or an HTTP status outside 200–299 counts as a failure and reaches the page
            // as null data; a response that is not HTTP counts as good when there is no error.
            bool good = !error && (!http || (http->statusCode() >= 200 && http->statusCode() < 300));
            if (v->page_ && v->pageSerial_ == pageSerial) v->pictureDataArrived(url, good ? &data : nullptr);
            // Each finished fetch frees a slot for the next waiting one.
            v->fetchWaitingPictures();
        });
}

void UIWebView::pictureDataArrived(const std::string& url, const Bytes* data) {
    // A picture the page has no more room for is not decoded: the size its file announces is
    // enough for its box.
    CGSize pixels;
    // Only the size in the file's header is read here; the pixels stay undecoded.
    if (data && CGImageReadFileSize(data->data(), data->size(), &pixels) &&
        !page_->pictureFits(size_t(pixels.width), size_t(pixels.height))) {
        // The page is laid out and drawn again only when withholding the picture changed it.
        if (page_->pictureWithheld(url, pixels)) {
            pageLaidOutWidth_ = -1;
            setNeedsLayout();
            setNeedsDisplay();
        }
        return;
    }
    // Missing or undecodable data gives a null image, which is not cached.
    UIImagePtr image = data ? UIImage::imageWithData(*data) : nullptr;
    if (image) pagePictures().put(url, image);
    pictureArrived(url, image);
}

void UIWebView::fetchWaitingPictures() {
    // Waiting URLs belong to the current page, since commitPage empties the queue; fetchPicture
    // may take a cached one at once and go on.
    while (picturesLoading_ < kPictureFetchesAtOnce && !picturesWaiting_.empty()) {
        std::string url = std::move(picturesWaiting_.front());
        picturesWaiting_.pop_front();
        fetchPicture(url, pageSerial_);
    }
}

void UIWebView::pictureArrived(const std::string& url, const UIImagePtr& image) {
    // A picture that came (its size may be new to the page) lays the page out again; one that
    // failed keeps the box it was given.
    if (!page_->pictureArrived(url, image)) return;
    pageLaidOutWidth_ = -1;
    setNeedsLayout();
    setNeedsDisplay();
}

void UIWebView::pageTapped(const std::shared_ptr<UIGestureRecognizer>& tap) {
    // Points in the scroll view's bounds already include its offset, so they are page coordinates.
    if (tap && scrollView_) tapPage(tap->locationInView(scrollView_));
}

void UIWebView::tapPage(CGPoint point) {
    if (!page_) return;
    // A page waiting for layout is laid out first so the hit test uses current boxes.
    if (pageLaidOutWidth_ < 0) layoutSubviews();
    // Coordinates are floored to whole pixels: (10.7, 3.2) tests (10, 3).
    auto hit = page_->hitTest(int(std::floor(point.x)), int(std::floor(point.y)));
    using Kind = WebFormControl::Kind;
    if (auto c = hit.control) {
        if (c->disabled()) return;
        // A text field or text area takes the focus and the keyboard.
        if (c->takesText()) return focusControl(c);
        // Any other control takes the focus from the field that had it.
        focusControl(nullptr);
        switch (c->kind()) {
        case Kind::Checkbox: c->setChecked(!c->checked()); break;
        // Only radios of the same name in the same form go off, so equal names in two forms stay
        // apart.
        case Kind::Radio:
            // One of a group: the others of its name in its form go off.
            for (const auto& other : page_->controls())
                if (other->kind() == Kind::Radio && other->name() == c->name() &&
                    WebDocument::formOf(other->element()) == WebDocument::formOf(c->element()))
                    other->setChecked(false);
            c->setChecked(true);
            break;
        // A select shows its choices in a sheet and changes nothing until one is picked.
        case Kind::Select: return showChoices(c);
        // A submit control is both the element its form is found from and the submitter.
        case Kind::Submit: return submitPageForm(c->element(), c->element());
        default: break;   // reset and script buttons do nothing without scripts
        }
        setNeedsDisplay();
        return;
    }
    focusControl(nullptr);
    // A plain button element with no type or type "submit" submits its form unless it is disabled;
    // other types do nothing.
    if (hit.button) {
        const char* type = hit.button->get_attr("type");
        if (!hit.button->get_attr("disabled") && (!type || lowercaseASCII(type) == "submit")) submitPageForm(hit.button, hit.button);
        return;
    }
    // Neither control nor button: a link under the tap is followed.
    if (!hit.href.empty()) followLink(hit.href);
}

void UIWebView::focusControl(const std::shared_ptr<WebFormControl>& control) {
    // Tapping the focused control again changes nothing.
    if (control == focused_) return;
    if (focused_) focused_->setFocused(false);
    focused_ = control;
    setNeedsDisplay();
    if (!control) {
        resignFirstResponder();
        return;
    }
    control->setFocused(true);
    // Called after focused_ is set, since canBecomeFirstResponder asks for it.
    becomeFirstResponder();
}

// The view becomes first responder only while a page field has the focus.
bool UIWebView::canBecomeFirstResponder() const { return focused_ != nullptr; }

bool UIWebView::becomeFirstResponder() {
    // The keyboard is shown only when the view newly becomes first responder.
    if (isFirstResponder()) return true;
    if (!UIView::becomeFirstResponder()) return false;
    UIKeyboard::show(self<UIWebView>());
    return true;
}

bool UIWebView::resignFirstResponder() {
    // The field loses its focus even when the view was not first responder.
    if (focused_) {
        focused_->setFocused(false);
        focused_.reset();
        setNeedsDisplay();
    }
    if (!isFirstResponder()) return true;
    UIView::resignFirstResponder();
    UIKeyboard::hide(self<UIWebView>());
    return true;
}

bool UIWebView::insertText(const std::string& text) {
    if (!focused_) return false;
    // Each '\n' acts as Return: in a text field "ab\ncd" appends "ab", submits, and drops "cd" as
    // the focus goes; in a text area both parts are kept with the line break.
    for (size_t i = 0; i < text.size();) {
        size_t next = text.find('\n', i);
        std::string piece = text.substr(i, next == std::string::npos ? std::string::npos : next - i);
        focused_->setValue(focused_->value() + piece);
        if (next == std::string::npos) break;
        i = next + 1;
        if (!pressReturn()) return true;   // the form went: the rest has nowhere to go
    }
    setNeedsDisplay();
    return true;
}

bool UIWebView::pressReturn() {
    // Returns whether the field keeps the focus: true for a text area, false once a field has
    // submitted or lost it.
    if (!focused_) return false;
    if (focused_->kind() == WebFormControl::Kind::TextArea) {
        focused_->setValue(focused_->value() + "\n");
        setNeedsDisplay();
        return true;
    }
    // Return in a field submits its form, as its first submit button would (a disabled one
    // would not).
    auto field = focused_->element();
    // The form's default button decides whether Return submits; with none, the form is submitted
    // without a submitter.
    auto button = page_ ? page_->defaultButton(field) : nullptr;
    focusControl(nullptr);
    if (!(button && button->get_attr("disabled"))) submitPageForm(field, button);
    return false;
}

void UIWebView::submitPageForm(const std::shared_ptr<litehtml::element>& from, const std::shared_ptr<litehtml::element>& submitter) {
    // Nothing is sent when the element has no form or WebDocument gives no submission.
    auto submission = page_ ? page_->formSubmission(from, submitter) : std::nullopt;
    if (submission) sendForm(submission->action, submission->method, submission->fields, submission->acceptCharset);
}

std::optional<CGRect> UIWebView::rectOfControl(const std::string& nameOrLabel) const {
    // Found by control name or label in page coordinates, then turned into the view's coordinates.
    auto r = page_ ? page_->controlBox(nameOrLabel) : std::nullopt;
    return r ? pageRectInView(*r) : std::nullopt;
}

void UIWebView::followLink(const std::string& written) {
    // A link's address as a browser reads it: without the white space around it, its scheme in
    // any case.
    std::string href = trimWhitespaceAndNewlines(written);
    // substr stops at the string's end, so hrefs shorter than 11 characters just fail the test.
    if (lowercaseASCII(href.substr(0, 11)) == "javascript:") {
        scripts_.push_back(href.substr(11));   // scripts are recorded, not run
        return;
    }
    // A fragment written in Chinese (or with spaces) is escaped as a browser escapes it, in UTF-8;
    // it never goes to the server.
    if (size_t hash = href.find('#'); hash != std::string::npos)
        if (auto escaped = percentEscapeString(std::string_view(href).substr(hash + 1), "%#", "", NSUTF8StringEncoding))
            href = href.substr(0, hash + 1) + *escaped;
    // Relative links resolve against the page's base element, else the page's URL.
    auto url = NSURL::URLWithString(href, linkBase());
    if (url) url = url->absoluteURL();
    if (!url) return;
    // A link within the same document scrolls instead of loading.
    if (followFragment(url, href)) return;
    navigate(NSURLRequest::requestWithURL(url), UIWebViewNavigationTypeLinkClicked, std::nullopt, false);
}

bool UIWebView::followFragment(const std::shared_ptr<NSURL>& url, const std::string& href) {
    // Returns true when the link is handled here, scrolled to or refused by the delegate, so
    // followLink loads nothing.
    if (!page_ || !url->fragment()) return false;
    // The same document: the page's URL but for the fragment, or a bare "#name" on a page that
    // has no URL to resolve against.
    auto withoutFragment = [](const std::string& u) { return u.substr(0, u.find('#')); };
    bool same = pageURL_ ? withoutFragment(url->absoluteString()) == withoutFragment(pageURL_->absoluteString())
                         : !linkBase() && !href.empty() && href[0] == '#';
    if (!same) return false;
    // The delegate can refuse the jump; it still counts as handled, so no load follows.
    if (auto d = delegate())
        if (!d->webView_shouldStartLoadWithRequest(self<UIWebView>(), NSURLRequest::requestWithURL(url),
                                                   UIWebViewNavigationTypeLinkClicked))
            return true;
    scrollToFragment(*url->fragment());
    return true;
}

void UIWebView::scrollToFragment(const std::string& fragment) {
    if (!page_ || !scrollView_) return;
    // Laid out first so anchor positions are current.
    if (pageLaidOutWidth_ < 0) layoutSubviews();
    // The name as written, else with its escapes undone (a fragment in Chinese comes escaped).
    auto top = page_->anchorTop(fragment);
    if (!top)
        if (auto decoded = stringByRemovingPercentEncoding(fragment); decoded && *decoded != fragment) top = page_->anchorTop(*decoded);
    // An empty fragment or "top", in any case, goes to the page's top when no anchor bears that
    // name.
    if (!top && (fragment.empty() || lowercaseASCII(fragment) == "top")) top = 0;
    if (!top) return;   // a name the page does not hold: the page stays where it is
    // With content 2000 high in a view 500 high, an anchor at 1800 scrolls to 1500, the lowest
    // offset there is.
    CGFloat maxY = std::max<CGFloat>(0, scrollView_->contentSize().height - scrollView_->bounds().size.height);
    scrollView_->setContentOffset(CGPointMake(scrollView_->contentOffset().x, std::clamp<CGFloat>(*top, 0, maxY)));
}

void UIWebView::showChoices(const std::shared_ptr<WebFormControl>& control) {
    // A select with no options shows no sheet.
    if (!control || control->options().empty()) return;
    std::vector<std::string> labels;
    for (const auto& option : control->options()) labels.push_back(option.first);
    std::weak_ptr<UIWebView> weak = self<UIWebView>();
    std::weak_ptr<WebFormControl> weakControl = control;
    unsigned long serial = pageSerial_;
    // The sheet starts on the current choice; the pick is applied later, only if the view, the
    // control and the same page are all still there.
    WebChoiceSheet::showInView(self<UIWebView>(), std::move(labels), control->selectedIndex(),
                               [weak, weakControl, serial](size_t index) {
                                   auto v = weak.lock();
                                   auto c = weakControl.lock();
                                   if (!v || !c || v->pageSerial_ != serial) return;   // the page has gone since
                                   c->select(index);
                                   v->setNeedsDisplay();
                               });
}

std::shared_ptr<NSURL> UIWebView::linkBase() const {
    // The page's own base URL wins; without one the page's URL is used.
    auto base = page_ ? page_->baseURL() : nullptr;
    return base ? base : pageURL_;
}

std::optional<CGRect> UIWebView::pageRectInView(CGRect r) const {
    // Page coordinates minus the scroll offset: a box at page y 600 with an offset of 400 shows at
    // y 200.
    CGPoint offset = scrollView_ ? scrollView_->contentOffset() : CGPointZero;
    return CGRectOffset(r, -offset.x, -offset.y);
}

std::optional<CGRect> UIWebView::rectOfLink(const std::string& textOrHref) const {
    // Found by link text or href, in the view's coordinates.
    auto r = page_ ? page_->linkBox(textOrHref) : std::nullopt;
    return r ? pageRectInView(*r) : std::nullopt;
}

void UIWebView::finishLoad() {
    // Bumping the serial makes any step still scheduled for this load drop out.
    loading_ = false;
    ++loadSerial_;
    if (auto d = delegate()) d->webViewDidFinishLoad(self<UIWebView>());
}

void UIWebView::failLoad(const std::shared_ptr<NSError>& error) {
    loading_ = false;
    // The pending history target is dropped so a later navigation does not reuse it; the shown
    // page and history stay.
    pendingHistoryIndex_.reset();
    ++loadSerial_;
    if (auto d = delegate()) d->webView_didFailLoadWithError(self<UIWebView>(), error);
}

void UIWebView::stopLoading() { cancelPending(true); }

void UIWebView::reload() {
    // With no history yet, the last request, if any, is loaded again as a plain reload.
    if (historyIndex_ < 0) {
        if (request_) navigate(request_, UIWebViewNavigationTypeReload, std::nullopt, false);
        return;
    }
    // Copied, since commitPage replaces this entry in the history.
    const HistoryEntry entry = history_[size_t(historyIndex_)];
    // A POST entry is reported to the delegate as a form resubmission.
    bool post = entry.request && entry.request->HTTPMethod() == "POST";
    // Set before navigate so it keeps this index as its target, and commitPage replaces that entry
    // instead of appending.
    pendingHistoryIndex_ = historyIndex_;
    // The entry's charset and saved HTML come back with it, so a page given in code shows again
    // without a fetch.
    inlineCharset_ = entry.charset;
    navigate(entry.request, post ? UIWebViewNavigationTypeFormResubmitted : UIWebViewNavigationTypeReload, entry.html, true);
}

void UIWebView::goBack() {
    if (!canGoBack()) return;
    // Copied by value because commitPage overwrites the entry it came from.
    const HistoryEntry entry = history_[size_t(historyIndex_ - 1)];
    pendingHistoryIndex_ = historyIndex_ - 1;
    inlineCharset_ = entry.charset;
    navigate(entry.request, UIWebViewNavigationTypeBackForward, entry.html, true);
}

void UIWebView::goForward() {
    if (!canGoForward()) return;
    // Works like goBack, one entry further instead of one back.
    const HistoryEntry entry = history_[size_t(historyIndex_ + 1)];
    pendingHistoryIndex_ = historyIndex_ + 1;
    inlineCharset_ = entry.charset;
    navigate(entry.request, UIWebViewNavigationTypeBackForward, entry.html, true);
}

std::string UIWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    // Every script is recorded; only a few fixed expressions are answered, from what parsePage and
    // commitPage stored.
    scripts_.push_back(script);
    std::string s = script;
    while (!s.empty() && (s.back() == ';' || std::isspace((unsigned char)s.back()))) s.pop_back();
    if (s == "document.title") return title_;
    if (s == "document.body.innerText") return text_;
    if (s == "document.documentElement.outerHTML" || s == "document.body.innerHTML") return html_;
    if (s == "document.location.href" || s == "window.location.href")
        return pageURL_ ? pageURL_->absoluteString() : std::string("about:blank");
    return "";
}

void UIWebView::parsePage() {
    title_.clear();
    links_.clear();
    forms_.clear();
    std::string raw;
    const std::string& h = html_;
    constexpr size_t none = std::string::npos;
    size_t openLink = none;                 // index into links_
    std::string linkText;
    size_t openForm = none;
    size_t i = 0;
    while (i < h.size()) {
        if (h[i] != '<') {
            size_t next = h.find('<', i);
            // Text between tags is decoded and added to the page text and, inside a link, to its
            // text.
            std::string chunk = decodeEntities(h.substr(i, next == std::string::npos ? std::string::npos : next - i));
            raw += chunk;
            if (openLink != none) linkText += chunk;
            i = next == std::string::npos ? h.size() : next;
            continue;
        }
        // Comments are skipped; one never closed hides the rest of the page.
        if (h.compare(i, 4, "<!--") == 0) {
            size_t end = h.find("-->", i + 4);
            i = end == std::string::npos ? h.size() : end + 3;
            continue;
        }
        // Declarations such as <!DOCTYPE> and processing instructions are skipped up to their '>'.
        if (i + 1 < h.size() && (h[i + 1] == '!' || h[i + 1] == '?')) {
            size_t end = h.find('>', i);
            i = end == std::string::npos ? h.size() : end + 1;
            continue;
        }
        // A '<' not followed by a letter or '/' is text, as in "a < b".
        if (i + 1 >= h.size() || !(std::isalpha((unsigned char)h[i + 1]) || h[i + 1] == '/')) {
            raw += '<';
            if (openLink != none) linkText += '<';
            ++i;
            continue;
        }
        Tag tag;
        size_t after = parseTag(h, i, tag);
        // An unterminated tag ends the scan; text read before it is kept.
        if (after == std::string::npos) break;
        i = after;
        const std::string& n = tag.name;
        // These elements' contents are taken as they are up to their closing tag, found in any
        // case; script and style contents never reach the page text.
        if (!tag.closing && (n == "script" || n == "style" || n == "title" || n == "textarea")) {
            size_t end = lowercaseASCII(h.substr(i)).find("</" + n);
            std::string inner = h.substr(i, end == std::string::npos ? std::string::npos : end);
            // The scan resumes after the closing tag's '>', or at the end when it is missing.
            i = end == std::string::npos ? h.size() : h.find('>', i + end) == std::string::npos ? h.size() : h.find('>', i + end) + 1;
            if (n == "title" && title_.empty()) title_ = collapse(decodeEntities(inner));
            if (n == "textarea") {
                if (openForm != none && tag.attrs.count("name"))
                    forms_[openForm].fields.push_back({tag.attrs["name"], decodeEntities(inner), "textarea"});
                raw += decodeEntities(inner);
            }
            continue;
        }
        // A new line before block tags, opening and closing alike, so each paragraph, item and row
        // gets its own line.
        if (isBlock(n)) raw += '\n';
        if (n == "a") {
            // A new <a> or any </a> ends the link that was open, so links never nest.
            if (openLink != none) {
                links_[openLink].text = collapse(linkText);
                openLink = none;
            }
            if (!tag.closing && tag.attrs.count("href")) {
                Link link;
                link.href = tag.attrs["href"];
                // Resolved against linkBase, which commitPage set up before calling this scan.
                link.url = NSURL::URLWithString(link.href, linkBase());
                if (link.url) link.url = link.url->absoluteURL();
                links_.push_back(link);
                openLink = links_.size() - 1;
                linkText.clear();
            }
        } else if (n == "form") {
            if (tag.closing) {
                openForm = none;
            } else {
                Form f;
                f.action = tag.attrs.count("action") ? tag.attrs["action"] : "";
                // The method is upper-cased; anything but POST is sent as GET.
                std::string m = tag.attrs.count("method") ? tag.attrs["method"] : "get";
                std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return char(std::toupper(c)); });
                f.method = m == "POST" ? "POST" : "GET";
                if (tag.attrs.count("accept-charset")) f.acceptCharset = tag.attrs["accept-charset"];
                forms_.push_back(f);
                openForm = forms_.size() - 1;
            }
        } else if (n == "input" && !tag.closing && openForm != none && tag.attrs.count("name")) {
            // Named inputs inside an open form only; the type defaults to text, and checkboxes and
            // radios count only when written checked.
            std::string type = tag.attrs.count("type") ? lowercaseASCII(tag.attrs["type"]) : "text";
            if ((type != "checkbox" && type != "radio") || tag.attrs.count("checked"))
                forms_[openForm].fields.push_back({tag.attrs["name"], tag.attrs.count("value") ? tag.attrs["value"] : "", type});
        }
    }
    // A link still open at the end takes the text read so far.
    if (openLink != none) links_[openLink].text = collapse(linkText);
    text_ = tidyText(raw);
}

bool UIWebView::clickLink(const std::string& textOrHref) {
    const Link* found = nullptr;
    // Link text is tried before href, and the first match in page order wins.
    for (const auto& l : links_)
        if (l.text == textOrHref) { found = &l; break; }
    if (!found)
        for (const auto& l : links_)
            if (l.href == textOrHref) { found = &l; break; }
    if (!found) return false;
    followLink(found->href);
    return true;
}

bool UIWebView::submitForm(size_t index, const std::map<std::string, std::string>& values) {
    if (index >= forms_.size()) return false;
    const Form& form = forms_[index];
    std::vector<std::pair<std::string, std::string>> fields;
    std::set<std::string> seen;
    // A value given for a name replaces the written value of every field with that name.
    for (const auto& f : form.fields) {
        auto it = values.find(f.name);
        fields.emplace_back(f.name, it != values.end() ? it->second : f.value);
        seen.insert(f.name);
    }
    // Given names the form does not have are added after its fields, in the map's key order.
    for (const auto& [k, v] : values)
        if (!seen.count(k)) fields.emplace_back(k, v);
    return sendForm(form.action, form.method, fields, form.acceptCharset);
}

bool UIWebView::sendForm(const std::string& action, const std::string& method,
                         const std::vector<std::pair<std::string, std::string>>& fields, const std::string& acceptCharset) {
    // The form's accept-charset, else the page's charset, picks the encoding; "" or an unknown
    // name means UTF-8.
    std::string charset = formCharset(acceptCharset, pageCharset_);
    NSStringEncoding encoding = NSUTF8StringEncoding;
    if (!charset.empty())
        if (auto known = encodingForIANACharSetName(charset)) encoding = *known;
    std::string encoded;
    for (const auto& [k, v] : fields) {
        if (!encoded.empty()) encoded += '&';
        encoded += formComponentEscape(k, encoding) + "=" + formComponentEscape(v, encoding);
    }
    // The action resolves against the page, so an empty action goes back to the page's own URL.
    auto target = NSURL::URLWithString(action, linkBase());
    if (target) target = target->absoluteURL();
    if (!target) return false;
    std::shared_ptr<NSMutableURLRequest> request;
    if (method == "POST") {
        request = NSMutableURLRequest::requestWithURL(target);
        request->setHTTPMethod("POST");
        // POST sends the encoded fields as the body, with the form content type.
        request->setHTTPBody(Bytes(encoded.begin(), encoded.end()));
        request->setValue_forHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
    } else {
        std::string text = target->absoluteString();
        size_t cut = text.find_first_of("?#");
        // GET replaces the action's query and fragment: "/s?x=1#f" with field q becomes "/s?q=…".
        if (cut != std::string::npos) text.resize(cut);
        auto url = NSURL::URLWithString(text + "?" + encoded);
        if (!url) return false;
        request = NSMutableURLRequest::requestWithURL(url);
    }
    navigate(request, UIWebViewNavigationTypeFormSubmitted, std::nullopt, false);
    return true;
}

void UIWebView::layoutSubviews() {
    // Nothing to lay out before initWithFrame made the scroll view.
    if (!scrollView_) return;
    CGSize size = bounds().size;
    CGFloat height = size.height;
    int width = int(std::floor(size.width));
    if (page_ && width > 0) {
        // The page is laid out again only when the whole-pixel width changes, or after
        // pageLaidOutWidth_ was set to -1.
        if (pageLaidOutWidth_ != width) {
            page_->layout(width, int(std::ceil(size.height)));
            pageLaidOutWidth_ = width;
            setNeedsDisplay();
        }
        // The content is never shorter than the view, so a short page still fills it and bounces.
        height = std::max<CGFloat>(height, page_->height());
    }
    scrollView_->setContentSize(CGSizeMake(size.width, height));
}

void UIWebView::drawRect(CGRect rect) {
    if (!page_) return;
    // A width changed since the last layout lays the page out before drawing.
    if (pageLaidOutWidth_ != int(std::floor(bounds().size.width))) layoutSubviews();
    CGPoint offset = scrollView_ ? scrollView_->contentOffset() : CGPointZero;
    // The page's origin moves up as the scroll view scrolls; only the part in view is drawn.
    CGRect visible = CGRectMake(rect.origin.x + offset.x, rect.origin.y + offset.y, rect.size.width, rect.size.height);
    page_->draw(UIGraphicsGetCurrentContext(), CGPointMake(-offset.x, -offset.y), visible);
}
