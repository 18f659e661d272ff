#pragma once
// The scroll bar of a window made by the Qt backend.
//
// A window repaints its bars with every repaint of its client area and every re-layout that
// moves them, although a bar's look seldom changes; and the style paints a bar's length with
// gradient fills that the raster engine hands, span by span, to Qt's thread pool. The bar keeps the
// pictures of its last looks, squeezed to the lines that differ from their neighbours along the
// bar, and shows a kept picture again when nothing its look depends on has changed.

#include <QScrollBar>
#include <QStyle>

#include <vector>

namespace plat {

class TQtScrollBar : public QScrollBar {
public:
    explicit TQtScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~TQtScrollBar() override;

    // How many looks are kept, and how often a kept one was shown (tests and benchmarks).
    int KeptLooks() const { return static_cast<int>(FLooks.size()); }
    int ReusedLooks() const { return FReused; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    struct TKey {
        const QStyle* Style = nullptr;
        int Width = 0, Height = 0;
        int State = 0, Direction = 0, Orientation = 0;
        qint64 Palette = 0;
        int Minimum = 0, Maximum = 0, Position = 0, Value = 0, SingleStep = 0, PageStep = 0;
        bool UpsideDown = false;
        int SubControls = 0, ActiveSubControls = 0;
        bool operator==(const TKey&) const = default;
    };
    // A picture as the distinct runs of equal lines across the bar (rows of a vertical bar,
    // columns of a horizontal one).
    struct TLook {
        TKey Key;
        int Thickness = 0;
        std::vector<unsigned> Lines;     // Thickness pixels per distinct line
        std::vector<int> RunEnds;        // where each distinct line's run ends along the bar
    };

    void UpdateOpaque();
    static TLook Squeeze(const TKey& key, const QImage& picture, bool vertical);
    static QImage Expand(const TLook& look, bool vertical);

    std::vector<TLook> FLooks; // most recent first
    int FReused = 0;
    bool FPressed = false;
    QStyle::SubControl FHover = QStyle::SC_None;
};

} // namespace plat
