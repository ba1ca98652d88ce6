#pragma once
// Mail sent with the SMTP settings of the instance's configuration.
#include <string>

#include "Classes/core/Enums.h"

namespace skarvel {

class IInstanceData;

enum TSMTPEncryption { encNone, encSTARTTLS, encSSL };
SKARVEL_DESCRIBE_ENUM(TSMTPEncryption, "enc", (encNone, "none"), (encSTARTTLS, "STARTTLS"), (encSSL, "SSL"))

// Sends one mail with the SMTP settings of the instance's configuration
// (category "Skarvel", section "SMTP"); an empty recipient is replaced by
// "DefaultRecipient". Blocks until sent; the mail client's errors reach the caller.
void SendConfiguredEmail(IInstanceData& iInstance, const std::string& iRecipient, const std::string& iSubject,
                         const std::string& iBody);

}  // namespace skarvel
