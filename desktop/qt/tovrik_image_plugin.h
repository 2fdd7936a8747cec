// The Qt image plug-in: MPEG files through Tovrik for QImageReader, QMovie
// and the programs built on them.
#pragma once

#include <QImageIOPlugin>

class TovrikImagePlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "tovrik.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
  QImageIOHandler* create(QIODevice* device,
                          const QByteArray& format = QByteArray()) const override;
};
