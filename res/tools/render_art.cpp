// Renders an SVG picture of the interface into a raster file (PNG or ICO) at a given size.
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <in.svg> <out.png|out.ico> <width> <height>\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const int width = QByteArray(argv[3]).toInt();
  const int height = QByteArray(argv[4]).toInt();
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
    std::fprintf(stderr, "bad size %sx%s\n", argv[3], argv[4]);
    return 2;
  }
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  QImageWriter writer(out, out.endsWith(".ico") ? "ico" : "png");
  if (!writer.write(image)) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[2], qPrintable(writer.errorString()));
    return 1;
  }
  return 0;
}
