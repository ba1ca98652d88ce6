/*
 * Reads the SMTP settings from the instance's configuration, puts them and the caller's texts into
 * a mail object, and sends it within the same call.
 */
#include "Mail/ConfiguredEmail.h"

#include <vector>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/GeneralTools.h"
#include "Mail/MailClient.h"

namespace skarvel {

void SendConfiguredEmail(IInstanceData& iInstance, const std::string& iRecipient, const std::string& iSubject,
                         const std::string& iBody) {
  const std::string category = "Skarvel";
  const std::string section = "SMTP";
  std::string host, user, password, recipient = iRecipient;
  std::string sender = std::string("Skarvel@") + GetLocalComputerName();
  int port = 25;
  TSMTPEncryption encryption = encNone;
  // Without a configuration the host stays empty, and SendEmail then raises an ESMTPError.
  if (auto config = iInstance.GetConfig()) {
    host = config->ReadString(category, section, "Host", "");
    port = config->ReadInteger(category, section, "Port", 25);
    encryption = TEnum<TSMTPEncryption>::FromKey(config->ReadString(category, section, "Encryption", "None"), encNone);
    user = config->ReadString(category, section, "User", "");
    password = config->ReadPassword(category, section, "Password", "");
    sender = config->ReadString(category, section, "SenderAddress", sender);
    if (recipient.empty()) recipient = config->ReadString(category, section, "DefaultRecipient", "");
  }

  TSSLEmail mail(host, port, user, password);
  mail.SetedSSLConnection(encryption == encSTARTTLS || encryption == encSSL);
  mail.SetedRequireTLS(encryption == encSTARTTLS);
  mail.SetedSenderEmail(sender);
  mail.SetedToEmail(recipient);
  mail.SetedSubject(iSubject);
  TStringList lines;
  lines.SetText(iBody);
  std::vector<std::string> body;
  // The mail object takes the body as lines and ends each with CRLF when it composes the message.
  for (const auto& item : lines.Items()) body.push_back(item.Line);
  mail.SetedBody(body);
  mail.SendEmail();
}

}  // namespace skarvel
