#ifndef VREX_NOTICEBOX_H
#define VREX_NOTICEBOX_H

#include <QFont>
#include <QTextEdit>

// The update window's notice: a read-only box of fixed height that shows its text whole, in its
// own font where it fits, else in a smaller one down to MinPointSize. A text longer than that
// still is not cut: the box then scrolls.
class NoticeBox : public QTextEdit
{
    Q_OBJECT
public:
    static constexpr qreal MinPointSize = 8;

    explicit NoticeBox(const QFont &font, QWidget *parent = nullptr);

    void setNotice(const QString &text);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    bool fitsIn(const QFont &font) const;
    void fit();

    QFont m_font;
    QString m_text;
    QSize m_fitted; // the room inside the frame the text was last fitted to
};

#endif
