#pragma once
// What the advertising module adds to the database manager's main form: the
// "Advertising" page (following the form's station), "Create Advertising
// Campaign..." of the library's popup menu, "Advertising Settings..." of the
// administration menu, and the page's "Report" to the reports page.
namespace skarvel {

class TModuleDescription;
class TDBMainForm;
class TDBAdvertisingMainForm;

void DescribeDBAdvertisingPages(TModuleDescription& d);
// The same for one form (what the extension does when the form is made).
void AttachDBAdvertisingPages(TDBMainForm& ioForm);
// Shows the form's "Advertising" page only while the page's station has an
// internal block; a page that goes while shown leaves the form on its first page.
void UpdateDBAdvertisingPageVisibility(TDBMainForm& ioForm, TDBAdvertisingMainForm& iPage);

}  // namespace skarvel
