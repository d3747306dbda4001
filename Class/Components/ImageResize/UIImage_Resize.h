#pragma once
// Redrawing a picture at another size: eight operations on the platform's images. Each returns a
// new image and leaves the receiver unchanged; a nil receiver, or an empty source or target
// size, gives nil.
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"

// Stretched into a bitmap of exactly the size (each side truncated to whole pixels), scale 1.
// A picture whose orientation is Right (a portrait camera photo) is turned upright.
UIImagePtr scaleToSize(const UIImagePtr& image, CGSize size);
// Keeps the aspect: a landscape picture takes the target height, any other the target width.
UIImagePtr scaleProportionalToSize(const UIImagePtr& image, CGSize size);
// The same as scaleProportionalToSize; nothing is cropped.
UIImagePtr imageByScalingAndCroppingForSize(const UIImagePtr& image, CGSize size);
// Aspect fill, centred, at the screen's scale.
UIImagePtr imageByScalingHighForSize(const UIImagePtr& image, CGSize size);
// Where imageByScalingHighForSize draws a picture of `imageSize` (points) into `target`.
CGRect imageByScalingHighDrawRect(CGSize imageSize, CGSize target);
// Aspect fit, centred, at scale 1; the uncovered parts stay transparent.
UIImagePtr imageByScalingForSize(const UIImagePtr& image, CGSize size);
// Where imageByScalingForSize draws a bitmap of `pixelSize` into `target`.
CGRect imageByScalingDrawRect(CGSize pixelSize, CGSize target);
// The bitmap stretched to the size, upright; the orientation is ignored.
UIImagePtr scaleToMySize(const UIImagePtr& image, CGSize size);
// `picture` stretched to the size; the receiver is not used.
UIImagePtr suoLueTu(const UIImagePtr& image, CGSize size, const UIImagePtr& picture);
// The picture drawn at its origin into a context `factor` times its size, scaled by `factor`.
UIImagePtr scaleImage(const UIImagePtr& picture, CGFloat factor);
