#pragma once
// The web view, headless: it loads pages through the URL connection and lays them out and draws
// them as a browser does (HTML and CSS, through WebDocument), to its width, scrolling through its
// scroll view. It also keeps the page's HTML, title, text, links and forms for tests and scripts.
// Scripts are not run; the scripts asked of it are recorded. Navigations (loads, redirects, clicked links, submitted forms, going
// back and forward, reloads) ask the delegate first and report start, finish and failure as the
// platform does; tests and the harness click links and submit forms.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/NSURLConnection.h"
#include "platform/uikit/UIScrollView.h"

class UIWebView;
class UIGestureRecognizer;
class UIGestureRecognizerDelegate;
class WebDocument;
class WebFormControl;
namespace litehtml {
class element;
}

enum UIWebViewNavigationType {
    UIWebViewNavigationTypeLinkClicked = 0,
    UIWebViewNavigationTypeFormSubmitted = 1,
    UIWebViewNavigationTypeBackForward = 2,
    UIWebViewNavigationTypeReload = 3,
    UIWebViewNavigationTypeFormResubmitted = 4,
    UIWebViewNavigationTypeOther = 5,
};

enum UIDataDetectorTypes : unsigned {
    UIDataDetectorTypePhoneNumber = 1 << 0,
    UIDataDetectorTypeLink = 1 << 1,
    UIDataDetectorTypeNone = 0,
    UIDataDetectorTypeAll = ~0u,
};

inline const std::string& WebKitErrorDomain = *new std::string("WebKitErrorDomain");
// The load that a navigation refused by the delegate interrupts (a refused redirect).
inline constexpr long WebKitErrorFrameLoadInterruptedByPolicyChange = 102;
// A page the view will not lay out: too large, or nested too deep.
inline constexpr long WebKitErrorCannotShowContent = 103;

class UIWebViewDelegate {
public:
    virtual ~UIWebViewDelegate() = default;
    // Default: load.
    virtual bool webView_shouldStartLoadWithRequest(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSURLRequest>&,
                                                    UIWebViewNavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(const std::shared_ptr<UIWebView>&) {}
    virtual void webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) {}
    virtual void webView_didFailLoadWithError(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSError>&) {}
};

class UIWebView : public UIView, public NSURLConnectionDelegate {
public:
    struct Link { std::string text; std::string href; std::shared_ptr<NSURL> url; };
    struct FormField { std::string name; std::string value; std::string type; };
    struct Form {
        std::string action;            // as written ("" = the page itself)
        std::string method = "GET";    // upper-case
        std::vector<FormField> fields; // inputs with a name (and textareas), in page order
        std::string acceptCharset;     // the form's accept-charset, as written
    };

    UIWebView();
    ~UIWebView() override;
    void initWithFrame(CGRect frame) override;   // adds the page's scroll view

    std::shared_ptr<UIWebViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIWebViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UIScrollView> scrollView() const { return scrollView_; }

    // --- loading
    void loadRequest(const std::shared_ptr<NSURLRequest>& request);
    void loadHTMLString(const std::string& html, const std::shared_ptr<NSURL>& baseURL);
    void loadData(const Bytes& data, const std::string& MIMEType, const std::string& encodingName,
                  const std::shared_ptr<NSURL>& baseURL);
    void stopLoading();
    void reload();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const;
    // The request of the page shown (or being loaded).
    std::shared_ptr<NSURLRequest> request() const { return request_; }

    // Scripts are not run: the text is recorded, and "document.title", "document.body.innerText"
    // and "document.documentElement.outerHTML" / "document.body.innerHTML" answer from the page;
    // anything else answers "".
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }

    // --- settings kept as the platform's
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool s) { scalesPageToFit_ = s; }
    unsigned dataDetectorTypes() const { return dataDetectorTypes_; }
    void setDataDetectorTypes(unsigned t) { dataDetectorTypes_ = t; }
    bool allowsInlineMediaPlayback() const { return allowsInlineMediaPlayback_; }
    void setAllowsInlineMediaPlayback(bool a) { allowsInlineMediaPlayback_ = a; }
    bool mediaPlaybackRequiresUserAction() const { return mediaPlaybackRequiresUserAction_; }
    void setMediaPlaybackRequiresUserAction(bool r) { mediaPlaybackRequiresUserAction_ = r; }

    // --- the page shown
    const std::string& pageHTML() const { return html_; }
    const std::string& pageTitle() const { return title_; }
    // The visible text: tags removed, scripts and styles left out, entities decoded, blanks
    // collapsed, block elements and <br> on lines of their own.
    const std::string& pageText() const { return text_; }
    const std::vector<Link>& links() const { return links_; }
    const std::vector<Form>& forms() const { return forms_; }
    // The HTTP status of the page shown (0 for HTML given in code or a file).
    long pageStatusCode() const { return pageStatus_; }
    // The charset the page shown came in, which its forms are sent in ("" for UTF-8).
    const std::string& pageCharset() const { return pageCharset_; }

    // --- driving (tests and the harness)
    // Clicks the first link whose text (or, failing that, href) equals `textOrHref`; false when none.
    bool clickLink(const std::string& textOrHref);
    // Submits the form with the index, its fields overridden by `values`; false when none.
    bool submitForm(size_t index, const std::map<std::string, std::string>& values = {});
    // A navigation the page makes itself (a script setting the location): type Other.
    void navigateFromPage(const std::shared_ptr<NSURLRequest>& request,
                          UIWebViewNavigationType type = UIWebViewNavigationTypeOther);
    // Every web view that is loading now, for waiting on them.
    static bool anyLoading();
    static int loadingCount();                    // web views loading now
    static unsigned long long loadsStartedCount();   // loads begun so far

    // The page as laid out (nil before the first page and after a refused one).
    WebDocument* document() const { return page_.get(); }
    // Where the first link whose text (or href) is `textOrHref` stands, in the view's coordinates
    // at the present scroll offset (the first word of a link that wraps); none when the page has
    // no such link.
    std::optional<CGRect> rectOfLink(const std::string& textOrHref) const;
    // Where the form control named `nameOrLabel` stands (a field by its name; a button by its
    // label), in the view's coordinates at the present scroll offset.
    std::optional<CGRect> rectOfControl(const std::string& nameOrLabel) const;

    // --- form fields: a tap on a text field gives it focus, and the view the keyboard
    std::shared_ptr<WebFormControl> focusedControl() const { return focused_; }
    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // Typing into the focused field (the keyboard's keys); false when no field has focus.
    // Return in a one-line field submits its form.
    bool insertText(const std::string& text);
    bool pressReturn();

    // Pictures of pages, by absolute URL, shared by every web view (a page shown again draws them
    // at once); at most this many are kept, holding at most this much.
    static constexpr size_t kPictureCacheSize = 64;
    static constexpr size_t kPictureCacheBytes = 64u << 20;   // decoded
    // Pictures of a page fetched at one time by a view; the others wait their turn.
    static constexpr int kPictureFetchesAtOnce = 6;
    static void clearPictureCache();

    void drawRect(CGRect rect) override;
    void layoutSubviews() override;

    // NSURLConnectionDelegate
    std::shared_ptr<NSURLRequest> connection_willSendRequest(const std::shared_ptr<NSURLConnection>&,
                                                             const std::shared_ptr<NSURLRequest>& request,
                                                             const std::shared_ptr<NSURLResponse>& redirectResponse) override;
    void connection_didReceiveResponse(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLResponse>&) override;
    void connection_didReceiveData(const std::shared_ptr<NSURLConnection>&, const Bytes&) override;
    void connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override;
    void connection_didFailWithError(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSError>&) override;

private:
    struct HistoryEntry { std::shared_ptr<NSURLRequest> request; std::optional<std::string> html; std::string charset; };
    void navigate(const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType type,
                  std::optional<std::string> inlineHTML, bool fromHistory);
    // False (and nothing changed) when the page is refused; `refusal` then says why.
    bool commitPage(const std::string& html, const std::shared_ptr<NSURL>& url, long status,
                    std::shared_ptr<NSError>* refusal);
    void finishLoad();
    void failLoad(const std::shared_ptr<NSError>& error);
    void cancelPending(bool report);
    void fetchPicture(const std::string& url, unsigned long pageSerial);
    // Starts the waiting pictures of the page shown while fewer than kPictureFetchesAtOnce load.
    void fetchWaitingPictures();
    void pictureArrived(const std::string& url, const std::shared_ptr<UIImage>& image);
    // A picture's file (nil: it failed) for the page shown: decoded when the page has room for it.
    void pictureDataArrived(const std::string& url, const Bytes* data);
    void pageTapped(const std::shared_ptr<UIGestureRecognizer>& tap);
    // A tap at a point of the page (page coordinates).
    void tapPage(CGPoint point);
    // Follows a link as a tap on it does.
    void followLink(const std::string& href);
    // A link to a place in the page shown (its URL with another fragment, or a bare "#name")
    // scrolls there without loading: true when `url` is one (whether the delegate let it go or not).
    bool followFragment(const std::shared_ptr<NSURL>& url, const std::string& href);
    // Scrolls the page to the element the fragment names (an id, else an <a name>); the top for
    // "" and "top"; stays for a name the page does not hold.
    void scrollToFragment(const std::string& fragment);
    // Shows a choice list's options in a sheet; the one picked becomes the list's choice.
    void showChoices(const std::shared_ptr<WebFormControl>& control);
    // What the page's links and form actions are relative to: its <base>, else its URL.
    std::shared_ptr<NSURL> linkBase() const;
    std::optional<CGRect> pageRectInView(CGRect pageRect) const;
    void focusControl(const std::shared_ptr<WebFormControl>& control);
    // Submits the form holding `from` with the button `submitter` (may be null) pressed.
    void submitPageForm(const std::shared_ptr<litehtml::element>& from, const std::shared_ptr<litehtml::element>& submitter);
    // Sends fields to a form's action as the form's method asks, in the first charset of the
    // form's accept-charset that is known, else the page's; false when the action is no URL.
    bool sendForm(const std::string& action, const std::string& method,
                  const std::vector<std::pair<std::string, std::string>>& fields, const std::string& acceptCharset);
    void parsePage();

    std::weak_ptr<UIWebViewDelegate> delegate_;
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<NSURLRequest> request_;          // the page's request (or the one loading)
    std::shared_ptr<NSURLConnection> connection_;
    std::shared_ptr<NSURLResponse> response_;
    Bytes received_;
    bool loading_ = false;
    unsigned long loadSerial_ = 0;
    UIWebViewNavigationType pendingType_ = UIWebViewNavigationTypeOther;
    std::optional<long> pendingHistoryIndex_;        // a back/forward load lands on this entry
    std::vector<HistoryEntry> history_;
    long historyIndex_ = -1;
    std::shared_ptr<NSURL> pageURL_;
    std::string html_, title_, text_;
    std::vector<Link> links_;
    std::vector<Form> forms_;
    long pageStatus_ = 0;
    std::string pageCharset_;                        // the page's charset ("" for UTF-8)
    std::string incomingCharset_;                    // that of the page being committed
    std::string inlineCharset_;                      // that of HTML given in code, for the navigation it starts
    std::unique_ptr<WebDocument> page_;
    int pageLaidOutWidth_ = -1;                      // the width the page was laid out to
    unsigned long pageSerial_ = 0;                   // counts pages committed (pictures of older ones are dropped)
    std::deque<std::string> picturesWaiting_;        // of the page shown, in the order it asked
    int picturesLoading_ = 0;
    std::shared_ptr<UIGestureRecognizerDelegate> tapDelegate_;
    std::shared_ptr<WebFormControl> focused_;
    std::vector<std::string> scripts_;
    bool scalesPageToFit_ = false, allowsInlineMediaPlayback_ = false, mediaPlaybackRequiresUserAction_ = true;
    unsigned dataDetectorTypes_ = UIDataDetectorTypePhoneNumber;
};
