/*
 * Decides which requests a fault rule applies to, and reads such rules from a text script.
 * parseScript goes line by line, builds a rule from the prefix, occurrence and action words, and
 * appends it once the whole line is accepted. takes then answers for one occurrence number from
 * the kind and n set there; it does not change the rule, so the caller does the counting.
 */
#include "SimFaultRule.h"

// Counting from 1 with n = 3: Nth takes 3, FirstK takes 1 to 3, Every takes 3, 6, 9 and From takes
// 3 onwards. The test n > 0 keeps a rule built by hand from dividing by zero.
bool SimFaultRule::takes(int k) const
{
    switch (occurrence) {
    case Nth: return k == n;
    case FirstK: return k <= n;
    case All: return true;
    case Every: return n > 0 && k % n == 0;
    case From: return k >= n;
    }
    return false;
}

// The digits are checked first because fromHex skips characters that are not hex and would hide a
// typing error. Empty text passes as zero bytes, so the prefix needs its own test.
static bool parseHex(const QByteArray &text, QByteArray *out)
{
    if (text.size() % 2 != 0)
        return false;
    for (char c : text)
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    *out = QByteArray::fromHex(text);
    return true;
}

// Rules from lines before a bad one stay in the list.
bool SimFaultRule::parseScript(const QByteArray &script, QList<SimFaultRule> *rules, QString *error)
{
    const QList<QByteArray> lines = script.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> words = line.simplified().split(' ');
        // Line numbers start at 1 and count blank and comment lines, to match an editor.
        auto fail = [&](const char *why) {
            *error = QStringLiteral("line %1: %2").arg(i + 1).arg(QLatin1String(why));
            return false;
        };
        if (words.size() < 3)
            return fail("expected PREFIX OCCURRENCE ACTION");
        SimFaultRule rule;
        if (!parseHex(words[0], &rule.prefix) || rule.prefix.isEmpty())
            return fail("bad prefix");
        const QByteArray occ = words[1];
        bool ok = true;
        if (occ == "all") {
            rule.occurrence = All;
        } else if (occ.startsWith("nth:")) {
            rule.occurrence = Nth;
            rule.n = occ.mid(4).toInt(&ok);
        } else if (occ.startsWith("first:")) {
            rule.occurrence = FirstK;
            rule.n = occ.mid(6).toInt(&ok);
        } else if (occ.startsWith("from:")) {
            rule.occurrence = From;
            rule.n = occ.mid(5).toInt(&ok);
        } else if (occ.startsWith("every:")) {
            rule.occurrence = Every;
            rule.n = occ.mid(6).toInt(&ok);
        } else {
            ok = false;
        }
        // "all" passes because n keeps its default of 1.
        if (!ok || rule.n < 1)
            return fail("bad occurrence");
        const QByteArray action = words[2];
        const QByteArray arg = words.size() > 3 ? words[3] : QByteArray();
        // Base 0 takes the C prefixes: 0x10 is 16 and 010 is 8. A missing argument fails to
        // convert and is refused below.
        auto number = [&](bool *good) { return arg.toInt(good, 0); };
        bool good = true;
        if (action == "silence") {
            rule.action = Silence;
        } else if (action == "nak") {
            rule.action = Nak;
            rule.value = number(&good);
        } else if (action == "error") {
            rule.action = Error;
            rule.value = number(&good);
            // In "4b13 nth:2 error 0x10 Not now" the value is 16 and the text "Not now"; runs of
            // blanks in the text have become one.
            rule.text = words.mid(4).join(' ');
        } else if (action == "crc-log") {
            rule.action = CrcLog;
        } else if (action == "close-failed-log") {
            rule.action = CloseFailedLog;
        } else if (action == "wrong-offset") {
            rule.action = WrongOffset;
        } else if (action == "cut") {
            rule.action = Cut;
            rule.value = number(&good);
        } else if (action == "partition-status-1") {
            rule.action = PartitionStatus1;
        } else if (action == "delay") {
            rule.action = Delay;
            rule.value = number(&good);
        } else if (action == "garbage") {
            rule.action = Garbage;
            good = parseHex(arg, &rule.text);
        } else if (action == "nv-status") {
            rule.action = NvStatus;
            rule.value = number(&good);
        } else if (action == "raw") {
            rule.action = Raw;
            good = parseHex(arg, &rule.text);
        } else {
            return fail("unknown action");
        }
        if (!good)
            return fail("bad action argument");
        rules->append(rule);
    }
    return true;
}
