/*
 * Declares the text and XML file outputs with their interfaces and settings. Both supply a DoLog
 * that works from string templates held in fields, which DescribeClass binds to setting names.
 */
#pragma once
// Now-playing outputs that write local files: one line per event appended to
// (or replacing) a text file, and a whole XML file per event from a template.
#include "Instance/services/LogInterface.h"

namespace skarvel {

class IFileLogInterface : public virtual IBaseFileLogInterface {
public:
  static constexpr TGUID IID = "{89DC5147-BA9B-42E7-8F61-D9E1976462D2}"_guid;
};

// The file name, overwrite and encoding settings that DoLog uses come from the base; only the line
// format is added here.
class TFileLogInterface : public TBaseFileLogInterface, public virtual IFileLogInterface {
  SKARVEL_CLASS(TFileLogInterface, TBaseFileLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("File").Description("Log file");
    TFieldDeclarer<TFileLogInterface> f(d);
    f.String("Format", &TFileLogInterface::fFormat);
  }
  using TBaseFileLogInterface::TBaseFileLogInterface;

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;

  std::string fFormat;
};

class IXMLLogInterface : public virtual ILogInterface {
public:
  static constexpr TGUID IID = "{819A6C67-0BEE-4AA2-9568-5051E5A814AE}"_guid;
};

// Built on the general log base rather than the file base, so it declares a file name of its own.
class TXMLLogInterface : public TBaseLogInterface, public virtual IXMLLogInterface {
  SKARVEL_CLASS(TXMLLogInterface, TBaseLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("XML").Description("XML file");
    TFieldDeclarer<TXMLLogInterface> f(d);
    f.String("Filename", &TXMLLogInterface::fFilename);
    f.String("XMLTemplate", &TXMLLogInterface::fXMLTemplate);
  }
  using TBaseLogInterface::TBaseLogInterface;

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override;
  std::string DoGetCaption() override;

  // May contain placeholders. They are expanded for an event, while the caption shows the text as
  // configured.
  std::string fFilename;
  std::string fXMLTemplate;
};

}  // namespace skarvel
