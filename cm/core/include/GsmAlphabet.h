#ifndef GSMALPHABET_H
#define GSMALPHABET_H

#include "cmcore_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

// The GSM 7-bit default alphabet and its extension table (3GPP TS 23.038), and the SMS length
// count that the SMS page and the modem layer share, so that the count shown while typing and the
// encoding that goes to the modem always agree.
//
// Characters are Unicode code points (uint); septets are values 0x00..0x7F, unpacked.
namespace GsmAlphabet {

// Septet that escapes to the extension table.
constexpr int EscapeSeptet = 0x1B;
// Marks an empty position in the tables.
constexpr uint NoCharacter = 0xFFFF;

// Unicode character at a position of the default table. Position 0x1B, the escape, holds the
// no-break space that a receiver shows for a lone escape. Out of range gives NoCharacter.
CMCORE_EXPORT uint defaultCharacter(int septet);
// Unicode character at a position of the extension table, or NoCharacter when the position is empty.
// Position 0x0A is the page break (form feed); it is decoded, but never encoded, see extensionSeptet.
CMCORE_EXPORT uint extensionCharacter(int septet);

// Position of a character in the default table, or -1. The escape position never matches: a
// no-break space has no septet of its own.
CMCORE_EXPORT int defaultSeptet(uint ch);
// Position of one of the nine printable extension characters (^ { } \ [ ~ ] | and the euro sign),
// or -1. A form feed is no character to send, so it has no septet here.
CMCORE_EXPORT int extensionSeptet(uint ch);

// The SMS count's folding of accented Latin-1 letters the default table lacks (for example U+00E1
// counts as "a", U+00E7 as U+00C7). Every other character is returned unchanged.
CMCORE_EXPORT uint foldForSms(uint ch);

// Septets one character takes in an SMS: 1 for the default table (including the no-break space,
// which goes out as a blank), 2 for an extension character, 0 when it needs UCS2. The character
// is folded first.
CMCORE_EXPORT int smsSeptetCost(uint ch);

struct SmsLength
{
    bool ucs2 = false;  // false: GSM 7-bit
    int segments = 1;
    int used = 0;       // septets for GSM 7-bit, UTF-16 units for UCS2
    int maximum = 0;    // maxSegments x 153 or maxSegments x 67
    int remaining = 0;  // maximum - used; negative past maxSegments
};

// Counts an SMS text: GSM 7-bit when every character (after folding) is in either table, else UCS2.
// GSM: up to 160 septets in one segment, else 153 per segment, an extension character never split
// across two segments. UCS2 is counted in UTF-16 units: up to 70 in one segment, else 67 per
// segment, a surrogate pair never split across two segments (so a segment may end at 66).
// used is 153 x (segments - 1) + the last segment's septets, or 67 x (segments - 1) + its units.
CMCORE_EXPORT SmsLength countSms(const uint *text, int length, int maxSegments = 50);
CMCORE_EXPORT SmsLength countSms(const QString &text, int maxSegments = 50);

// Encodes a text to unpacked septets with the same rules as countSms (folding, the no-break space
// as a blank, extension characters as escape + position). False, with out cleared, when the text
// needs UCS2.
CMCORE_EXPORT bool toSmsSeptets(const QString &text, QByteArray *out);

// Decodes unpacked septets. An escape followed by a position the extension table lacks shows the
// default character of that position; a trailing escape shows as a no-break space.
CMCORE_EXPORT QString fromSeptets(const QByteArray &septets);

} // namespace GsmAlphabet

// 0 when every UTF-16 unit is in the default table, 1 when the others are all in the extension
// table, 2 when the text needs UCS2. Looks at no more than the first 5119 units and stops at a
// zero unit.
CMCORE_EXPORT int GetEncodeType(const ushort *text, int count);

// Bytes the first n characters of a name take as a SIM alpha identifier: one per default character
// and two per extension character when all of them fit, else the 0x80 form, 1 + 2 per UTF-16 unit.
CMCORE_EXPORT int ParseContactNameConvert(const wchar_t *name, int n);

#endif // GSMALPHABET_H
