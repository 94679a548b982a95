#ifndef VREX_STATUSLINE_H
#define VREX_STATUSLINE_H

#include <QFont>
#include <QLineEdit>

// A one-line status field that shows its text from the start and whole: in its own font where it
// fits, else in a smaller one down to MinPointSize, else cut at the end with an ellipsis. The tool
// tip holds the whole text.
class StatusLine : public QLineEdit
{
    Q_OBJECT
public:
    static constexpr qreal MinPointSize = 7;

    explicit StatusLine(const QFont &font, QWidget *parent = nullptr);

    void setStatus(const QString &text);
    QString status() const { return m_status; }
    // The width the text has inside the frame and margins.
    int textRoom() const;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void fit();

    QFont m_font;
    QString m_status;
};

#endif
