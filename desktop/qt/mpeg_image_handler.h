// QImageReader's and QMovie's way to an MPEG file: the plug-in's page, or in
// animation mode its pages in turn with their delays, looping for ever.
#pragma once

#include <QImageIOHandler>
#include <memory>

#include "desktop_image.h"

class MpegImageHandler : public QImageIOHandler {
 public:
  MpegImageHandler() = default;
  ~MpegImageHandler() override;

  // True when the device's next bytes begin as the plug-in's streams do.
  static bool CanRead(QIODevice* device);

  bool canRead() const override;
  bool read(QImage* image) override;

  int imageCount() const override;
  int currentImageNumber() const override;
  int nextImageDelay() const override;
  bool jumpToImage(int image_number) override;
  bool jumpToNextImage() override;
  int loopCount() const override;

  bool supportsOption(ImageOption option) const override;
  QVariant option(ImageOption option) const override;

 private:
  // Reads the device up to what the plug-in reads and opens it, once.
  DesktopImage* Opened() const;

  mutable std::unique_ptr<DesktopImage> image_;
  mutable bool opened_ = false;
  int next_page_ = 0;
  int last_delay_ms_ = 0;
};
