/*
 * Fills the style's parameters from a skin's "StyleParam" map. CCustomStyle::initParam() looks up
 * each key of the map in a static table, whose row names the members to fill and the way to turn
 * the text into a colour, a picture, four frames or three sets of four frames. fillRow() then
 * carries out that row. Keys without a row are ignored, and table rows without a key in the map
 * leave their members as they were.
 */
#include "CCustomStyle.h"
#include "ImageParts.h"

#include <CCoreBase.h>
#include <CDataValue.h>

namespace {

// Decides which pointers of a KeyRow are used: colour for Colour, picture for Image, frames[0] for
// Strip and all three frames entries for Parts.
enum class KeyKind { Colour, Image, Strip, Parts };

// One row of the skin's key table: where the text goes and what is made of it.
struct KeyRow
{
    // The row builders below fill this struct by position, so a field that is added or moved must
    // be changed in all four of them.
    const char *key;
    QString StyleParam::*text;
    KeyKind kind;
    QColor StyleParam::*colour;
    QPixmap StyleParam::*picture;
    // For Parts the order is start cap, middle, end cap, as createPartsImage() returns them.
    StyleParam::Frames StyleParam::*frames[3];
    // Sizes measured from a direct load of the file; a strip's width is one frame's.
    int StyleParam::*width;
    // Null, like width, when the size is not wanted; fillRow() loads the file for measuring only
    // if one of the two is set.
    int StyleParam::*height;
    // Passed to createPartsImage(): 0 cuts each frame left to right, 1 top to bottom. Used by
    // Parts rows only.
    int orientation;
};

using SP = StyleParam;

KeyRow colourRow(const char *key, QString SP::*text, QColor SP::*colour)
{
    return {key, text, KeyKind::Colour, colour, nullptr, {nullptr, nullptr, nullptr}, nullptr, nullptr, 0};
}

// The last two arguments are optional members for the picture's measured width and height.
KeyRow imageRow(const char *key, QString SP::*text, QPixmap SP::*pic, int SP::*w = nullptr,
                int SP::*h = nullptr)
{
    return {key, text, KeyKind::Image, nullptr, pic, {nullptr, nullptr, nullptr}, w, h, 0};
}

// The width stored through w is that of one frame, a quarter of the file's width.
KeyRow stripRow(const char *key, QString SP::*text, SP::Frames SP::*frames, int SP::*w = nullptr,
                int SP::*h = nullptr)
{
    return {key, text, KeyKind::Strip, nullptr, nullptr, {frames, nullptr, nullptr}, w, h, 0};
}

KeyRow partsRow(const char *key, QString SP::*text, SP::Frames SP::*a, SP::Frames SP::*b, SP::Frames SP::*c,
                int orientation)
{
    return {key, text, KeyKind::Parts, nullptr, nullptr, {a, b, c}, nullptr, nullptr, orientation};
}

const std::vector<KeyRow> &keyTable()
{
    // Built once, on the first call. The keys are distinct, so the order of the rows does not
    // affect the result. A new skin key needs its members in StyleParam and one row here.
    static const std::vector<KeyRow> rows = {
        colourRow("ButtonColor", &SP::strButtonColor, &SP::colorButton),
        colourRow("HighlightColor", &SP::strHighlightColor, &SP::colorHighlight),
        colourRow("BaseColor", &SP::strBaseColor, &SP::colorBase),
        colourRow("BackgroundColor", &SP::strBackgroundColor, &SP::colorBackground),
        colourRow("TextColor", &SP::strTextColor, &SP::colorText),
        colourRow("ButtonTextColor", &SP::strButtonTextColor, &SP::colorButtonText),
        colourRow("WindowTextColor", &SP::strWindowTextColor, &SP::colorWindowText),
        colourRow("HeaderEmptyAreaColor", &SP::strHeaderEmptyAreaColor, &SP::colorHeaderEmptyArea),
        colourRow("HeaderSectionBeginColor", &SP::strHeaderSectionBeginColor, &SP::colorHeaderSectionBegin),
        colourRow("HeaderSectionEndColor", &SP::strHeaderSectionEndColor, &SP::colorHeaderSectionEnd),
        colourRow("ProcessBarBackground", &SP::strProcessBarBackground, &SP::colorProcessBarBackground),
        colourRow("TableGridLineColor", &SP::strTableGridLineColor, &SP::colorTableGridLine),
        imageRow("HeadSortArrowUp", &SP::strHeadSortArrowUp, &SP::pixHeadSortArrowUp, &SP::nSortArrowWidth),
        imageRow("HeadSortArrowDown", &SP::strHeadSortArrowDown, &SP::pixHeadSortArrowDown),
        stripRow("HeadHoriSection", &SP::strHeadHoriSection, &SP::pixHeadHoriSection),
        stripRow("HeadVertSection", &SP::strHeadVertSection, &SP::pixHeadVertSection),
        imageRow("HeadHoriSeparator", &SP::strHeadHoriSeparator, &SP::pixHeadHoriSeparator),
        imageRow("HeadVertSeparator", &SP::strHeadVertSeparator, &SP::pixHeadVertSeparator),
        partsRow("Button", &SP::strButton, &SP::pixButtonLeft, &SP::pixButtonMiddle, &SP::pixButtonRight, 0),
        stripRow("Radio", &SP::strRadio, &SP::pixRadio, &SP::nRadioWidth, &SP::nRadioHeight),
        imageRow("RadioSunken", &SP::strRadioSunken, &SP::pixRadioSunken),
        stripRow("Check", &SP::strCheck, &SP::pixCheck, &SP::nCheckWidth, &SP::nCheckHeight),
        stripRow("SpinUp", &SP::strSpinUp, &SP::pixSpinUp),
        stripRow("SpinDown", &SP::strSpinDown, &SP::pixSpinDown),
        stripRow("ComboArrow", &SP::strComboArrow, &SP::pixComboArrow),
        imageRow("SliderHoriGroove", &SP::strSliderHoriGroove, &SP::pixSliderHoriGroove, nullptr,
                 &SP::nSliderHoriGrooveHeight),
        imageRow("SliderHoriHandle", &SP::strSliderHoriHandle, &SP::pixSliderHoriHandle,
                 &SP::nSliderHoriHandleWidth, &SP::nSliderHoriHandleHeight),
        imageRow("SliderVertGroove", &SP::strSliderVertGroove, &SP::pixSliderVertGroove,
                 &SP::nSliderVertGrooveWidth),
        imageRow("SliderVertHandle", &SP::strSliderVertHandle, &SP::pixSliderVertHandle,
                 &SP::nSliderVertHandleWidth, &SP::nSliderVertHandleHeight),
        stripRow("ScrollUpArrow", &SP::strScrollUpArrow, &SP::pixScrollUpArrow),
        stripRow("ScrollDownArrow", &SP::strScrollDownArrow, &SP::pixScrollDownArrow),
        stripRow("ScrollLeftArrow", &SP::strScrollLeftArrow, &SP::pixScrollLeftArrow),
        stripRow("ScrollRightArrow", &SP::strScrollRightArrow, &SP::pixScrollRightArrow),
        partsRow("ScrollHoriHandle", &SP::strScrollHoriHandle, &SP::pixScrollHoriHandleLeft,
                 &SP::pixScrollHoriHandleMiddle, &SP::pixScrollHoriHandleRight, 0),
        imageRow("ScrollHoriChannel", &SP::strScrollHoriChannel, &SP::pixScrollHoriChannel),
        partsRow("ScrollVertHandle", &SP::strScrollVertHandle, &SP::pixScrollVertHandleTop,
                 &SP::pixScrollVertHandleMiddle, &SP::pixScrollVertHandleBottom, 1),
        imageRow("ScrollVertChannel", &SP::strScrollVertChannel, &SP::pixScrollVertChannel),
        imageRow("ProcessBar", &SP::strProcessBar, &SP::pixProcessBar),
    };
    return rows;
}

void fillRow(StyleParam &param, const KeyRow &row, const QString &text)
{
    // The member access binds tighter than the pointer-to-member operator, so this reads as
    // param.*(row.text). The raw text is kept for every kind, even when the picture behind it does
    // not load.
    param.*row.text = text;
    switch (row.kind) {
    case KeyKind::Colour:
        param.*row.colour = getColor(text);
        break;
    case KeyKind::Image:
    case KeyKind::Strip:
        if (row.width || row.height) {
            const QPixmap direct(text);
            // A check strip 52 pixels wide gives a frame width of 13. A null pixmap measures 0.
            const int frameWidth = row.kind == KeyKind::Strip ? direct.width() / 4 : direct.width();
            // Width and height are tested separately because a row may want just one, as the
            // slider grooves do.
            if (row.width)
                param.*row.width = direct.isNull() ? 0 : frameWidth;
            if (row.height)
                param.*row.height = direct.isNull() ? 0 : direct.height();
        }
        if (row.kind == KeyKind::Image) {
            param.*row.picture = cache(text);
        } else {
            // The parentheses are needed: without them [i] would index the member pointer instead
            // of the frames it leads to.
            for (int i = 0; i < 4; ++i)
                (param.*row.frames[0])[i] = divide(text, i);
        }
        break;
    case KeyKind::Parts: {
        QPixmap pieces[3];
        // The result can be ignored because a failed load leaves the pieces null, and
        // dividePixmap() turns a null piece into null frames.
        createPartsImage(text, pieces[0], pieces[1], pieces[2], row.orientation);
        for (int part = 0; part < 3; ++part) {
            // Each piece is itself a strip of four frames, so a quarter of its width is one whole
            // frame. A 40-pixel cap strip yields four caps of 10.
            for (int i = 0; i < 4; ++i)
                (param.*row.frames[part])[i] = dividePixmap(pieces[part], i, 0, pieces[part].width() / 4);
        }
        break;
    }
    }
}

} // namespace

// Returns false for a null skin or one without a usable "StyleParam" map, and true otherwise, even
// if no key in the map is known. Parameters are overlaid, not reset, so a second call keeps
// earlier values for keys the new skin lacks.
bool CCustomStyle::initParam(CDataValue &skin)
{
    if (skin.isNull())
        return false;
    const CDataValue &use = skin.mapGet("UseStyleParam");
    // A skin that does not mention the switch has it on. It is set before the map is looked for,
    // so it changes even when this method then returns false.
    m_bUseStyleParam = use.isNull() ? true : use.asBool();

    const QList<CDataValue> found = skin.mapFind("StyleParam");
    if (found.isEmpty() || found.first().isNull())
        return false;
    // Only the first match counts if the skin holds several.
    const CDataValue &map = found.first();
    const std::vector<KeyRow> &rows = keyTable();
    for (const QByteArray &key : map.mapGetKeys()) {
        for (const KeyRow &row : rows) {
            if (key == row.key) {
                fillRow(m_styleParam, row, map.mapGet(key).asQString());
                break;
            }
        }
    }
    return true;
}
