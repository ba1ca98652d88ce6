#pragma once
// The envelope of the scheduling server's XML interface: a request document
// "mmRequest" with the command, the station and the login token, and the
// reading of a reply "mmReply" into status, contents and errors. A reply is
// refused whole when it is too large, not XML or not a reply.
#include <cstddef>
#include <string>

#include "Classes/core/Exceptions.h"
#include "Classes/core/SkarvelTypes.h"
#include "modules/Nexus/NexusTypes.h"

namespace skarvel {

// A reply that cannot be read: too large, not well-formed, not a reply.
SKARVEL_DECLARE_EXCEPTION(ENexusProtocolError, Exception);

// The largest reply body taken in: 64 MiB, room for a library of a hundred
// thousand songs with all their fields.
inline constexpr size_t NexusMaxReplyBytes = 64u << 20;

// A new document "mmRequest" with "command" and "station" and one empty
// "contents" child, to which callers add their elements.
TNexusRequest PrepareNexusRequest(const std::string& iCommand, const std::string& iStation);
// Sets (or replaces) the login token of the request.
void SetNexusRequestToken(const TNexusRequest& iRequest, const std::string& iToken);
// Adds "songList" with one "song" under the contents; the song element.
ISXMLNodePtr AddSongListSong(const TNexusRequest& iRequest);
// The start of the hour of iSlot as the schedule names it: "yyyy-mm-ddThh:00:00", local time.
std::string NexusHourText(TDateTime iSlot);
// The start of that hour.
TDateTime NexusHourStart(TDateTime iSlot);
// The "song" of the reply's "songList" with that ID; nullptr when there is none.
ISXMLNodePtr FindNexusSong(const ISXMLNodePtr& iContents, const std::string& iSongID);
// The text of a schedule element; empty when it holds markup.
std::string NexusElementText(const ISXMLNodePtr& iElement);
// The request as the server receives it: indented UTF-8.
std::string EncodeNexusRequest(const TNexusRequest& iRequest);
// The reply of a body; ENexusProtocolError when it is larger than
// iMaxBytes, not XML or its document element is not "mmReply".
TNexusReply DecodeNexusReply(const std::string& iBody, size_t iMaxBytes = NexusMaxReplyBytes);

}  // namespace skarvel
