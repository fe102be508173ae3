// The JSON body of POST /api/write and /api/read: {"name": "...", "value":
// ...} (value only for a write). A plain function of the bytes, so every
// body a client can send is judged the same way by the server and the fuzzer.
#ifndef ORVEX_WEB_REQUEST_BODY_H
#define ORVEX_WEB_REQUEST_BODY_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

namespace web {

struct RequestBody {
    QString name;
    QJsonValue value; // undefined for a read
};

// False with the reason for the client when the body is not a JSON object,
// the name is not a non-empty string, or a write has no value.
bool ParseRequestBody(const QByteArray &body, bool isWrite, RequestBody *parsed, QString *why);

} // namespace web

#endif
