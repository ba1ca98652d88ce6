#pragma once
// The two forms of the hour, music and transition templates: the XML text
// kept in the column "xmldata" of their tables, and the value tree that
// requests carry and the playlist generator reads. Values equal to their
// default are left out of both; a missing key means its default.
#include <string>

#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/text/SimpleXMLInterface.h"

namespace skarvel {

class IInstanceData;

// The template kinds of the request paths.
inline constexpr const char* DBHourTemplateKind = "hour";
inline constexpr const char* DBMusicTemplateKind = "music";
inline constexpr const char* DBTransitionTemplateKind = "transitions";

// The largest weight of a soft filter value, and the weight of one stored without.
inline constexpr int MAX_SOFT_ATTRIBUTE_WEIGHT = 100;

// Stored XML to value tree. Empty text gives an empty template; text that is
// no XML, or an hour item of an unknown class ("Unknown class: %s"), raises.
// The import settings of a music template and the playlist of an external
// hour item are the playlist layer's objects: without an instance to make
// them they are left out.
IPersistentObjectPtr DBTemplateXMLToObject(const std::string& iKind, const std::string& iXML,
                                           IInstanceData* iInstance = nullptr);
// Value tree to stored XML; an hour item without a known class raises.
std::string DBTemplateObjectToXML(const std::string& iKind, const IPersistentObjectPtr& iObject,
                                  IInstanceData* iInstance = nullptr);

// The same conversions on elements, for the template objects, which load and
// save their XML through them: a template's root element (its name is the
// caller's), and one hour template item's element.
IPersistentObjectPtr DBTemplateXMLNodeToObject(const std::string& iKind, const ISXMLNodePtr& iRoot,
                                               IInstanceData* iInstance);
void DBTemplateObjectToXMLNode(const std::string& iKind, const IPersistentObjectPtr& iObject, const ISXMLNodePtr& ioRoot,
                               IInstanceData* iInstance);
IPersistentObjectPtr DBTemplateItemXMLToObject(const ISXMLNodePtr& iNode, IInstanceData* iInstance);
void DBTemplateItemObjectToXMLNode(const IPersistentObjectPtr& iItem, const ISXMLNodePtr& ioNode,
                                   IInstanceData* iInstance);

// Whether the forms know the hour item kind's keys: the program's own kinds.
// A kind another module registers with the factory stores itself by its
// own declared fields, and the conversions above reach it through the
// instance's factory (without an instance it is an unknown class).
bool DBIsFormTemplateItemClass(const std::string& iClassID);

// An hour item's class ID as stored by older versions, mapped to today's.
std::string DBTranslateTemplateItemClass(const std::string& iClassID);

}  // namespace skarvel
