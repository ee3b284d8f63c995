#include "platform/HttpLookupClient.h"

#include "platform/Failure.h"

namespace platform {

QString HttpLookupClient::Get(const QString&) const { throw Failure(QStringLiteral("not yet")); }

}  // namespace platform
