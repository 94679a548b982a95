#ifndef CCUSTOMSTYLE_H
#define CCUSTOMSTYLE_H

#include "skinwidgets_global.h"
#include "StyleParam.h"

#include <QtWidgets/QProxyStyle>

#include <memory>

class CDataValue;

// Application style painted from the skin's "StyleParam" pictures and colours over the plain
// Windows look. Elements whose key the skin does not give are left to the base style; focus
// rectangles are never drawn.
class SKINWIDGETS_EXPORT CCustomStyle : public QProxyStyle
{
    Q_OBJECT
public:
    explicit CCustomStyle(CDataValue &skin);
    ~CCustomStyle() override;

    // Fills the record and the use switch from the skin tree; false without a usable map.
    bool initParam(CDataValue &skin);

    const StyleParam &styleParam() const { return m_styleParam; }
    bool useStyleParam() const { return m_bUseStyleParam; }

    void polish(QPalette &palette) override;
    using QProxyStyle::polish;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;

private:
    bool drawButtonPanel(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawIndicator(bool radio, const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawProgressChunk(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawHeaderSection(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawSpinBox(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;
    void drawComboBox(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;
    void drawSlider(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;
    void drawScrollBar(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;

    StyleParam m_styleParam;
    bool m_bUseStyleParam;
    // Spin-box parts are laid out by a plain Windows style, free of this style's metrics.
    std::unique_ptr<QStyle> m_plainStyle;
};

#endif // CCUSTOMSTYLE_H
