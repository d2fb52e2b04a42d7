// Writes Pelorin's icon as PNG files of the hicolor sizes, drawn from the
// same shapes as org.vyr.Pelorin.svg (a 64-unit square).
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

QImage Icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    const QColor ink(0x20, 0x20, 0x20);
    p.setPen(QPen(ink, 2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 4, 40, 52));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.drawRect(QRectF(12, 8, 32, 44));
    p.drawRect(QRectF(30, 42, 14, 10));
    p.setPen(QPen(Qt::black, 1.5));
    p.drawLine(QPointF(15, 14), QPointF(40, 32));
    p.drawLine(QPointF(15, 32), QPointF(28, 14));
    QColor glass(0xcf, 0xe3, 0xff);
    glass.setAlphaF(0.6);
    p.setPen(QPen(ink, 3));
    p.setBrush(glass);
    p.drawEllipse(QPointF(38, 36), 12, 12);
    p.setPen(QPen(ink, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(47, 45), QPointF(58, 58));
    return image;
}

}  // namespace

// pelorin-icons DIR SIZE...: DIR/SIZExSIZE/apps/org.vyr.Pelorin.png each.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: pelorin-icons DIR SIZE...\n", stderr);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const std::string path = std::string(argv[1]) + "/" + argv[i] + "x" + argv[i] + "/apps/org.vyr.Pelorin.png";
        if (size < 8 || size > 1024 || !Icon(size).save(QString::fromStdString(path), "PNG")) {
            std::fprintf(stderr, "pelorin-icons: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
