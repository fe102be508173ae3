// The result codes DataCom answers with, in words.
//
//   0            the reply failed; the same frame is sent again
//   1, 100       the exchange ended well (100: through the foreign-origin path)
//   11 + k       given up: reply rejected (checksum or shape)
//   41 + k       given up: nothing received
//   71 + k       given up: wrong reply length
//   111/141/171 + k  the same three, foreign-origin path
// k is the host key of the request when it lies in 0 to 11, else 0.
#ifndef ORVEX_HOST_RESULT_CODES_H
#define ORVEX_HOST_RESULT_CODES_H

#include <QtCore/QString>

enum class ResultClass { Retry, Good, GivenUp, Unknown };

enum class GiveUpReason { None, Rejected, NothingReceived, WrongLength };

struct ResultMeaning {
    ResultClass kind = ResultClass::Unknown;
    GiveUpReason reason = GiveUpReason::None;
    bool foreignOrigin = false;
    int hostKey = 0; // the k of a give-up code
};

ResultMeaning ClassifyResult(int code);
QString GiveUpReasonText(GiveUpReason reason);
// "retry", "good", "given up: nothing received (41)"...
QString DescribeResult(int code);

#endif // ORVEX_HOST_RESULT_CODES_H
