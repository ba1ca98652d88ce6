// Routes of the hour, music and transition templates: their lists, deletion
// and their assignments to stations, sub-playlists, conditions and hours.
#include "DB/DBTemplateForms.h"
#include "DB/SQLDBRoutes.h"

namespace skarvel {
namespace {

// Ties the word a family has in its route paths to the table of its templates and the table of
// their assignments. Word also goes to the XML conversions, so it selects the stored form as well
// as the URL.
struct TTemplateFamily {
  const char* Word;
  const char* Table;
  const char* AssignmentTable;
};

// AddTemplateRoutes registers the same set of routes once per row. The table names are joined
// straight into SQL text, so they have to stay constants of the program and never come from a
// request.
const TTemplateFamily cTemplateFamilies[] = {
    {"hour", "templates", "template_assignment"},
    {"music", "musictemplates", "musictemplate_assignment"},
    {"transitions", "transitiontemplates", "transitiontemplate_assignment"},
};

// MySQL reserves the word.
const char* const cConditionColumn = "{iif (MySQL,`condition`,condition)}";

// A missing parameter and one that is no number both give -1, which the assignment list takes as
// "do not filter". A request with "day=abc" is thus answered like one without a day, not refused.
int IntParamOrAny(const TDBRequestContext& iContext, const char* iName) {
  int32_t value = -1;
  return TryStrToInt32(iContext.Param(iName), value) ? value : -1;
}

// Name and description live in the row for the lists and in the stored form;
// the row's columns are the ones the lists show, so they win.
void TemplateStore(TDBRequestContext& iContext, const std::string& iWord, const std::string& iTable,
                   const IPersistentObjectPtr& iTemplate, int iRow) {
  // Shared by POST and PUT, and works on an existing row only: an UPDATE whose idx matches nothing
  // changes nothing and raises no error here. Callers therefore insert the row or check for it
  // first.
  auto update = iContext.Prepare("UPDATE " + iTable +
                                 " SET name=:name, description=:description, xmldata=:xmldata WHERE idx=:idx");
  update->SetStringByName("name", iTemplate->FindString("Name", ""));
  update->SetStringByName("description", iTemplate->FindString("Description", ""));
  // The conversion runs before the statement is executed, so a template it refuses leaves the row
  // as it was.
  update->SetStringByName("xmldata", DBTemplateObjectToXML(iWord, iTemplate, &iContext.Backend.GetInstance()));
  update->SetIntByName("idx", iRow);
  update->ExecuteUpdatePrepared();
}

}  // namespace

void AddTemplateRoutes(std::vector<TDBRoute>& ioRoutes) {
  // The handlers run long after this loop has ended, so they capture their own string copies of
  // the table names and the word, not references to the locals of one pass.
  for (const auto& family : cTemplateFamilies) {
    std::string items = std::string("^/templates/") + family.Word + "/items";
    std::string assignment = std::string("^/templates/") + family.Word + "/assignment/(\\d+)$";
    const std::string table = family.Table, assignments = family.AssignmentTable;

    TDBRouteAdder add{ioRoutes};
    // The "$" ends the pattern here, so "/templates/hour/items" matches but
    // "/templates/hour/items/12" does not and is left to the route with the number.
    add("GET", items + "$", [table](TDBRequestContext& c) -> IPersistentStoragePtr {
      auto answer = CreatePersistentArray();
      auto rows =
          c.Prepare("SELECT idx, name, description FROM " + table + " ORDER BY name {IF SQLite}COLLATE NOCASE{FI}")
              ->ExecuteQueryPrepared();
      while (rows->Next())
        answer->AddObject()
            ->SetString("ID", DBIDText(rows, 1))
            ->SetString("Name", rows->GetString(2))
            ->SetString("Description", rows->GetString(3));
      return answer;
    });
    const std::string word = family.Word;
    add("GET", items + "/(\\d+)$", [table, word](TDBRequestContext& c) -> IPersistentStoragePtr {
      auto query = c.Prepare("SELECT name, description, xmldata FROM " + table + " WHERE idx=:idx");
      query->SetIntByName("idx", c.GroupInt(1));
      auto rows = query->ExecuteQueryPrepared();
      if (!rows->Next()) throw EDBBackendException404("The requested resource was not found.");
      // The stored form is decoded first and then ID, name and description are set from the path
      // and the row, so the values the list shows replace those inside the XML.
      auto answer = DBTemplateXMLToObject(word, rows->GetString(3), &c.Backend.GetInstance());
      answer->SetString("ID", c.Group(1))->SetString("Name", rows->GetString(1));
      answer->SetString("Description", rows->GetString(2));
      return answer;
    });
    add("POST", items + "$", [table, word](TDBRequestContext& c) -> IPersistentStoragePtr {
      // Templates belong to no station, so the level is asked for with an empty station, unlike
      // the assignment PUT below, which passes the request's station.
      c.Permissions().RequireUserLevel("", dbulManager, "");
      auto upload = c.UploadObject();
      DBTemplateObjectToXML(word, upload, &c.Backend.GetInstance());  // refuse what cannot be stored before a row exists
      // The row starts with empty texts just to obtain its number; TemplateStore then fills it
      // through the same UPDATE that PUT uses.
      auto insert = c.Backend.GetConnection()->PrepareInsertStatement(
          "idx", "INSERT INTO " + table + " (name, description, xmldata) VALUES ('', '', '')");
      int row = static_cast<int>(insert->ExecuteInsert());
      TemplateStore(c, word, table, upload, row);
      return CreatePersistentObject()->SetString("ID", std::to_string(row));
    });
    add("PUT", items + "/(\\d+)$", [table, word](TDBRequestContext& c) -> IPersistentStoragePtr {
      c.Permissions().RequireUserLevel("", dbulManager, "");
      // Without this look-up a PUT to an unknown number would update no row and still be answered
      // as a success. It also comes before the upload is read, so an unknown number gives 404
      // whatever the upload holds.
      auto exists = c.Prepare("SELECT idx FROM " + table + " WHERE idx=:idx");
      exists->SetIntByName("idx", c.GroupInt(1));
      if (!exists->ExecuteQueryPrepared()->Next()) throw EDBBackendException404("The requested resource was not found.");
      TemplateStore(c, word, table, c.UploadObject(), c.GroupInt(1));
      return nullptr;
    });
    add("DELETE", items + "/(\\d+)$", [table, assignments](TDBRequestContext& c) -> IPersistentStoragePtr {
      c.Permissions().RequireUserLevel("", dbulManager, "");
      // Assignments go first, so that none is left pointing at a template that is already gone. A
      // number without a row deletes nothing and is answered like any other.
      for (const std::string& sql :
           {"DELETE FROM " + assignments + " WHERE template=:idx", "DELETE FROM " + table + " WHERE idx=:idx"}) {
        auto del = c.Prepare(sql);
        del->SetIntByName("idx", c.GroupInt(1));
        del->ExecuteUpdatePrepared();
      }
      return nullptr;
    });
    // The SQL selects by station and sub-playlist; day and hour are filtered afterwards while
    // reading. The join leaves out assignments whose template has no row.
    add("GET", assignment, [table, assignments](TDBRequestContext& c) -> IPersistentStoragePtr {
      int day = IntParamOrAny(c, "day"), hour = IntParamOrAny(c, "hour");
      auto query = c.Prepare(std::string("SELECT DISTINCT ta.") + cConditionColumn +
                             ", ta.weekday, ta.hour, ta.template FROM " + assignments + " ta JOIN " + table +
                             " t ON t.idx=ta.template WHERE ta.station=:station AND ta.subplaylist=:subplaylist"
                             " ORDER BY ta.weekday, ta.hour, ta." +
                             cConditionColumn);
      query->SetIntByName("station", c.StationNumber);
      query->SetIntByName("subplaylist", c.GroupInt(1));
      auto answer = CreatePersistentArray();
      auto rows = query->ExecuteQueryPrepared();
      while (rows->Next()) {
        // Each filter is switched off by its own -1. With "day=3" and no hour, a row of weekday 3
        // and hour 14 stays, while one of weekday 4 is skipped.
        if ((day != -1 && rows->GetInt(2) != day) || (hour != -1 && rows->GetInt(3) != hour)) continue;
        answer->AddObject()
            ->SetString("Condition", rows->GetString(1))
            ->SetNumber("Day", static_cast<double>(rows->GetInt(2)))
            ->SetNumber("Hour", static_cast<double>(rows->GetInt(3)))
            ->SetString("Template", DBIDText(rows, 4));
      }
      return answer;
    });
    // Replaces the whole set of one station and sub-playlist: what the upload does not list is
    // gone afterwards, and an empty array clears the set.
    add("PUT", assignment, [assignments](TDBRequestContext& c) -> IPersistentStoragePtr {
      c.Permissions().RequireUserLevel(c.StationText(), dbulManager, "");
      // Read before the DELETE, so an upload that is no array fails while the old assignments
      // still stand.
      auto upload = c.UploadArray();
      int subPlaylist = c.GroupInt(1);
      auto del = c.Prepare("DELETE FROM " + assignments + " WHERE station=:station AND subplaylist=:subplaylist");
      del->SetIntByName("station", c.StationNumber);
      del->SetIntByName("subplaylist", subPlaylist);
      del->ExecuteUpdatePrepared();
      // Prepared once and executed per entry; every parameter is set again in each pass, so no
      // value carries over from the entry before.
      auto insert = c.Prepare("INSERT INTO " + assignments + " (station, subplaylist, " + cConditionColumn +
                              ", weekday, hour, template) VALUES (:station, :subplaylist, :condition, :weekday, "
                              ":hour, :template)");
      for (const auto& element : *upload) {
        auto entry = element->AsObject();
        insert->SetIntByName("station", c.StationNumber);
        insert->SetIntByName("subplaylist", subPlaylist);
        insert->SetStringByName("condition", entry->FindString("Condition", ""));
        // A missing day or hour is stored as 0, whereas a missing template becomes an empty text,
        // which StrictInt rejects.
        insert->SetIntByName("weekday", entry->FindInteger("Day", 0));
        insert->SetIntByName("hour", entry->FindInteger("Hour", 0));
        insert->SetIntByName("template", TDBRequestContext::StrictInt(entry->FindString("Template", "")));
        insert->ExecuteUpdatePrepared();
      }
      return nullptr;
    });
  }
}

}  // namespace skarvel
