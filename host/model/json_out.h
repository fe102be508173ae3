// A JSON text written straight into a byte buffer, without building a
// document first: what a 100 000-variable snapshot needs to be serialised in
// a few milliseconds. The caller writes keys in the order it wants them; the
// writer puts the commas and escapes the strings. Numbers and strings come
// out exactly as QJsonDocument's compact form writes them, so a reader
// cannot tell the two apart.
#ifndef ORVEX_HOST_MODEL_JSON_OUT_H
#define ORVEX_HOST_MODEL_JSON_OUT_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

class JsonOut {
public:
    explicit JsonOut(QByteArray *out) : out_(out) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // A key, and the value that follows it is the key's.
    void key(const char *latin1Key);

    void string(const QString &text);
    void latin1(const char *text); // a string known to need no escaping
    void number(double value);
    void integer(qint64 value);
    void boolean(bool value);
    void null();
    // A value as QJsonDocument writes it: whole numbers held as integers in
    // all their digits, objects (rare here) by QJsonDocument itself.
    void value(const QJsonValue &value);
    // Text that is already JSON (a value written before), taken as it is.
    void raw(const QByteArray &json);
    // Where a value's text goes, for a caller that writes it itself (whole,
    // and valid JSON).
    QByteArray *valueText()
    {
        separate();
        return out_;
    }

private:
    void open(char bracket);
    void close(char bracket);
    void separate();

    QByteArray *out_;
    bool first_ = true;     // nothing written yet at this level
    bool afterKey_ = false; // the next value is a key's
};

// The string's JSON form, quotes included, appended to out.
void AppendJsonString(QByteArray *out, const QString &text);
// The same forms written at to, which has room for the bound; each returns
// where it ended. For a caller that writes many values into room it made
// once (a large snapshot's variables), without a check at every piece.
constexpr qsizetype JsonIntegerBound = 20; // -9223372036854775808
constexpr qsizetype JsonNumberBound = 32;  // the shortest form of any double
// Each UTF-16 unit is at most six bytes (\uXXXX), and two quotes.
inline qsizetype JsonStringBound(const QString &text)
{
    return 6 * text.size() + 2;
}
char *PutJsonString(char *to, const QString &text);
char *PutJsonInteger(char *to, qint64 value);
char *PutJsonNumber(char *to, double value);
// The number's JSON form as QJsonDocument writes it.
void AppendJsonNumber(QByteArray *out, double value);
// A whole number in all its digits.
void AppendJsonInteger(QByteArray *out, qint64 value);

#endif // ORVEX_HOST_MODEL_JSON_OUT_H
