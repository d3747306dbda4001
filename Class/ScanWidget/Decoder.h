#pragma once
// The layer between images and the barcode library: a Decoder turns an image (or a crop of it)
// into a small grey bitmap, runs its readers over it and tells its delegate on the main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Class/ScanWidget/FormatReader.h"
#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"

// A hit: the text and the points of the code, in subset pixels.
class TwoDDecoderResult : public NSObject {
public:
    void initWithText(std::string text, std::vector<CGPoint> points);
    static std::shared_ptr<TwoDDecoderResult> resultWithText(std::string text, std::vector<CGPoint> points);
    const std::string& text() const { return text_; }
    const std::vector<CGPoint>& points() const { return points_; }
    std::shared_ptr<TwoDDecoderResult> copy() const;
    std::string description() const override;   // "<TwoDDecoderResult: 0x…> text"
private:
    std::string text_;
    std::vector<CGPoint> points_;
};

class Decoder;

// Every operation is optional.
class DecoderDelegate {
public:
    virtual ~DecoderDelegate() = default;
    virtual void decoder_willDecodeImage_usingSubset(const std::shared_ptr<Decoder>&, const UIImagePtr&,
                                                     const UIImagePtr&) {}
    virtual void decoder_didDecodeImage_usingSubset_withResult(const std::shared_ptr<Decoder>&, const UIImagePtr&,
                                                               const UIImagePtr&,
                                                               const std::shared_ptr<TwoDDecoderResult>&) {}
    virtual void decoder_failedToDecodeImage_usingSubset_reason(const std::shared_ptr<Decoder>&, const UIImagePtr&,
                                                                const UIImagePtr&, const std::string&) {}
    virtual void decoder_foundPossibleResultPoint(const std::shared_ptr<Decoder>&, CGPoint) {}
};

// Forwards the library's possible points to its decoder (not owned).
class ScanWidgetControllerCallback : public scanlib::ResultPointCallback {
public:
    explicit ScanWidgetControllerCallback(std::weak_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}
    void foundPossibleResultPoint(const scanlib::ResultPoint& point) override;
private:
    std::weak_ptr<Decoder> decoder_;
};

class Decoder : public NSObject {
public:
    ~Decoder() override;

    // The whole image: decodeImage(image, (0, 0, width, height)).
    bool decodeImage(const UIImagePtr& image);
    // YES when some reader found a code. The outcome reaches the delegate on a later pass of the
    // main run loop: one result, or one failure with the reason.
    bool decodeImage(const UIImagePtr& image, CGRect cropRect);
    // The grey copy of the crop, its shorter side brought down to 360 pixels; false when the crop
    // has no area.
    bool prepareSubset();
    bool decode();
    void willDecodeImage();
    void didDecodeImage(const std::shared_ptr<TwoDDecoderResult>& result);
    void failedToDecodeImage(const std::string& reason);
    void resultPointCallback(CGPoint point);

    UIImagePtr image() const { return image_; }
    void setImage(UIImagePtr image) { image_ = std::move(image); }
    CGRect cropRect() const { return cropRect_; }
    void setCropRect(CGRect r) { cropRect_ = r; }
    UIImagePtr subsetImage() const { return subsetImage_; }
    const std::uint8_t* subsetData() const { return subsetData_.empty() ? nullptr : subsetData_.data(); }
    std::uint32_t subsetWidth() const { return subsetWidth_; }
    std::uint32_t subsetHeight() const { return subsetHeight_; }
    std::uint32_t subsetBytesPerRow() const { return subsetBytesPerRow_; }
    const FormatReaderSet& readers() const { return readers_; }
    void setReaders(FormatReaderSet readers) { readers_ = std::move(readers); }
    std::shared_ptr<DecoderDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<DecoderDelegate> d) { delegate_ = std::move(d); }

    // The reason given when nothing was found (the bundle's text for "Decoder BarcodeDetectionFailure").
    static std::string failureReason();

private:
    bool sampleSubset(double scale);
    UIImagePtr image_, subsetImage_;
    CGRect cropRect_{};
    std::vector<std::uint8_t> subsetData_;
    std::uint32_t subsetWidth_ = 0, subsetHeight_ = 0, subsetBytesPerRow_ = 0;
    FormatReaderSet readers_;
    std::weak_ptr<DecoderDelegate> delegate_;
};
