// Routes of the folder tree, folder settings and the items of folders.
#include <set>

#include "DB/SQLDBRoutes.h"

namespace skarvel {
namespace {

// The self join counts direct subfolders only. As a LEFT JOIN it keeps folders without any, and
// COUNT(cf.idx) skips their NULL, so they show 0. A WHERE clause goes between this text and
// cFolderOrder.
const char* const cFolderSelect =
    "SELECT f.idx, f.name, f.parent, COUNT(cf.idx) FROM folders f LEFT JOIN folders cf ON cf.parent=f.idx ";
const char* const cFolderOrder = " GROUP BY f.idx, f.name, f.parent ORDER BY f.name {IF SQLite}COLLATE NOCASE{FI}";

void RequireFolderManager(const TDBRequestContext& iContext) {
  iContext.Permissions().RequireUserLevel("", dbulFolderManager, "");
}

// Whether iFolder is iAncestor or lies below it. The walk stops at a folder
// it has seen before, so a tree that is already circular cannot hold it.
bool IsFolderWithin(const TDBRequestContext& iContext, int iFolder, int iAncestor) {
  // Prepared once and bound anew for each step up the tree.
  auto parentOf = iContext.Prepare("SELECT parent FROM folders WHERE idx=:idx");
  std::set<int> seen;
  // The insert fails for a folder already seen and so ends the loop. With 5 below 3 and 3 below 2,
  // asking for folder 5 and ancestor 2 visits 5, 3 and 2, then answers true.
  for (int folder = iFolder; seen.insert(folder).second;) {
    // Tested before the parent is read, so a folder counts as lying within itself.
    if (folder == iAncestor) return true;
    parentOf->SetIntByName("idx", folder);
    auto rows = parentOf->ExecuteQueryPrepared();
    // An unknown folder has no row and a top folder has a NULL parent; either way the walk ends
    // without having met iAncestor.
    if (!rows->First() || rows->IsNull(1)) return false;
    folder = static_cast<int>(rows->GetInt(1));
  }
  return false;
}

// Removes a folder with every folder below it, the deepest first; a folder
// met twice (a circular tree) is removed once.
void DeleteFolderTree(const TDBRequestContext& iContext, int iFolder, std::set<int>& ioDone) {
  // The folder is marked before its children are visited. If 1 and 2 are each other's parent, the
  // second visit to 1 returns here instead of recursing for ever.
  if (!ioDone.insert(iFolder).second) return;
  // Every level of the recursion prepares a statement of its own, because the rows of this one are
  // still being walked while the subfolders are deleted.
  auto children = iContext.Prepare("SELECT idx FROM folders WHERE parent=:folder");
  children->SetIntByName("folder", iFolder);
  auto rows = children->ExecuteQueryPrepared();
  while (rows->Next()) DeleteFolderTree(iContext, static_cast<int>(rows->GetInt(1)), ioDone);
  // Rows that refer to the folder go before the folder itself. Items lose only their place in it;
  // the items table is not touched.
  for (const char* sql : {"DELETE FROM item_folders WHERE folder=:folder",
                          "DELETE FROM folder_config WHERE folder=:folder", "DELETE FROM folders WHERE idx=:folder"}) {
    auto del = iContext.Prepare(sql);
    del->SetIntByName("folder", iFolder);
    del->ExecuteUpdatePrepared();
  }
}

// Only puts the uploaded items into the folder: iFolder is bound once and :item is left to
// ExecuteForEachUploadItem. The caller runs TouchUploadedItems itself afterwards.
void InsertAndTouchItems(TDBRequestContext& iContext, int iFolder) {
  auto insert = iContext.Prepare("INSERT INTO item_folders (item, folder) VALUES (:item, :folder)");
  insert->SetIntByName("folder", iFolder);
  iContext.ExecuteForEachUploadItem(insert);
}

}  // namespace

// Each pattern is anchored at both ends, and its groups are read by number with Group or GroupInt.
// Handlers that only change data return nullptr, the others an object or array.
void AddFolderRoutes(std::vector<TDBRoute>& ioRoutes) {
  TDBRouteAdder add{ioRoutes};

  // "parent" selects the level: "root" gives the top folders, a number the direct subfolders of
  // that folder, and without it the whole tree comes as one flat list.
  add("GET", "^/folders$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    std::string parent = c.Param("parent");
    ISQLPreparedStatementPtr query;
    if (parent == "root") {
      query = c.Prepare(std::string(cFolderSelect) + "WHERE f.parent IS NULL" + cFolderOrder);
    } else if (!parent.empty()) {
      int number = TDBRequestContext::StrictInt(parent);
      query = c.Prepare(std::string(cFolderSelect) + "WHERE f.parent=:parent" + cFolderOrder);
      query->SetIntByName("parent", number);
    } else {
      query = c.Prepare(std::string(cFolderSelect) + cFolderOrder);
    }
    auto answer = CreatePersistentArray();
    auto rows = query->ExecuteQueryPrepared();
    // A NULL parent is answered as "root", the same word that the request and the move route take
    // for the top level.
    while (rows->Next())
      answer->AddObject()
          ->SetString("ID", DBIDText(rows, 1))
          ->SetString("Name", rows->GetString(2))
          ->SetString("Parent", rows->IsNull(3) ? "root" : DBIDText(rows, 3))
          ->SetNumber("SubfolderCount", static_cast<double>(rows->GetInt(4)));
    return answer;
  });

  add("POST", "^/folders$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    RequireFolderManager(c);
    c.Permissions().RequireLibraryPermission(lpAddFolders);
    auto upload = c.UploadObject();
    std::string parentText = upload->FindString("Parent", "");
    int32_t parent = 0;
    // "root" or a missing member is no number and gives 0, which is stored below as a NULL parent,
    // a top folder.
    if (!TryStrToInt32(parentText, parent)) parent = 0;
    std::string name = upload->FindString("Name", "");
    // The key column is named so that ExecuteInsert can return the number of the new folder, which
    // the answer needs as its ID.
    auto insert = c.Backend.GetConnection()->PrepareInsertStatement(
        "idx", "INSERT INTO folders (parent, name) VALUES (:parent, :name)");
    parent > 0 ? insert->SetIntByName("parent", parent) : insert->SetNullByName("parent", ftInteger);
    insert->SetStringByName("name", name);
    int64_t id = insert->ExecuteInsert();
    return CreatePersistentObject()
        ->SetString("ID", std::to_string(id))
        ->SetString("Parent", parentText)
        ->SetString("Name", name);
  });

  // Name and Parent are handled independently, each with its own library permission. A missing or
  // empty member leaves its column as it is, so a folder cannot be renamed to an empty name here.
  add("PUT", "^/folders/(\\d+)$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    RequireFolderManager(c);
    auto upload = c.UploadObject();
    int folder = c.GroupInt(1);
    std::string name = upload->FindString("Name", "");
    if (!name.empty()) {
      c.Permissions().RequireLibraryPermission(lpEditFolders);
      auto update = c.Prepare("UPDATE folders SET name=:name WHERE idx=:idx");
      update->SetStringByName("name", name);
      update->SetIntByName("idx", folder);
      update->ExecuteUpdatePrepared();
    }
    std::string parent = upload->FindString("Parent", "");
    if (!parent.empty()) {
      c.Permissions().RequireLibraryPermission(lpMoveFolders);
      auto update = c.Prepare("UPDATE folders SET parent=:parent WHERE idx=:idx");
      // The top level is stored as NULL, which cannot close a circle, so only a numbered parent
      // goes through the check with IsFolderWithin.
      if (parent == "root") {
        update->SetNullByName("parent", ftInteger);
      } else {
        int number = TDBRequestContext::StrictInt(parent);
        // A folder below itself would make the tree circular.
        if (IsFolderWithin(c, number, folder))
          throw EInvalidRequest("A folder cannot be moved into itself or one of its subfolders.");
        update->SetIntByName("parent", number);
      }
      update->SetIntByName("idx", folder);
      update->ExecuteUpdatePrepared();
    }
    return nullptr;
  });

  add("DELETE", "^/folders/(\\d+)$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    RequireFolderManager(c);
    c.Permissions().RequireLibraryPermission(lpDeleteFolders);
    std::set<int> done;
    DeleteFolderTree(c, c.GroupInt(1), done);
    return nullptr;
  });

  // The pattern takes any word, not digits alone, so that a request for "root" also arrives here;
  // whatever is no positive number gets an empty object.
  add("GET", "^/folders/(\\S+)/config$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    auto answer = CreatePersistentObject();
    int32_t folder = 0;
    if (!TryStrToInt32(c.Group(1), folder) || folder <= 0) return answer;
    // Settings without a station hold for all stations and are read along with those of the
    // requesting one.
    auto query = c.Prepare(
        "SELECT name, value FROM folder_config WHERE (station IS NULL OR station=:station) AND folder=:folder");
    query->SetIntByName("station", c.StationNumber);
    query->SetIntByName("folder", folder);
    auto rows = query->ExecuteQueryPrepared();
    while (rows->Next()) answer->SetString(rows->GetString(1), rows->GetMemo(2));
    return answer;
  });

  add("PUT", "^/folders/(\\d+)/config$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    c.Permissions().RequireUserLevel("", dbulManager, "");
    c.Permissions().RequireLibraryPermission(lpEditFolders);
    auto upload = c.UploadObject();
    int folder = c.GroupInt(1);
    // The upload replaces the station's settings as a whole: a name it leaves out is gone
    // afterwards. Rows with a NULL station stay, since "station=:station" does not match NULL.
    auto del = c.Prepare("DELETE FROM folder_config WHERE station=:station AND folder=:folder");
    del->SetIntByName("station", c.StationNumber);
    del->SetIntByName("folder", folder);
    del->ExecuteUpdatePrepared();
    auto insert =
        c.Prepare("INSERT INTO folder_config (station, folder, name, value) VALUES (:station, :folder, :name, :value)");
    for (const auto& name : upload->GetNamesArray()) {
      auto value = upload->GetValue(name);
      // An empty text is not stored. As the old rows are already deleted, sending one removes the
      // setting.
      if (value->GetType() != ptString || value->AsString()->GetValue().empty()) continue;
      insert->SetIntByName("station", c.StationNumber);
      insert->SetIntByName("folder", folder);
      insert->SetStringByName("name", name);
      insert->SetMemoByName("value", value->AsString()->GetValue());
      insert->ExecuteUpdatePrepared();
    }
    return nullptr;
  });

  // The first operation word found decides, in the order of the tests below. Adding and both kinds
  // of moving first delete old memberships and then share the insert at the end; the two deleting
  // operations return before it.
  add("POST", "^/folders/(\\d+)/items$", [](TDBRequestContext& c) -> IPersistentStoragePtr {
    c.Permissions().RequireLibraryPermission(lpMoveItems);
    int folder = c.GroupInt(1);
    // iBind sets the parameters other than :item, which ExecuteForEachUploadItem handles as it
    // runs the statement for the uploaded items.
    auto run = [&](const char* iSQL, auto iBind) {
      auto statement = c.Prepare(iSQL);
      iBind(statement);
      c.ExecuteForEachUploadItem(statement);
    };
    auto bindFolder = [&](const ISQLPreparedStatementPtr& s) { s->SetIntByName("folder", folder); };
    if (c.HasWord("add")) {
      c.Permissions().RequireUserLevel("", dbulVTDJ, "");
      // Taking the item out first keeps one that is already in the folder from being entered
      // twice.
      run("DELETE FROM item_folders WHERE folder=:folder AND item=:item", bindFolder);
    } else if (c.HasWord("move")) {
      RequireFolderManager(c);
      // Deletes the item's memberships in all folders, so that this folder is its only one after
      // the insert. There is nothing to bind but the item.
      run("DELETE FROM item_folders WHERE item=:item", [](auto&) {});
    } else if (std::string from = c.Param("movefrom"); !from.empty()) {
      RequireFolderManager(c);
      int source = TDBRequestContext::StrictInt(from);
      // Source and target are both cleared, other folders stay. An item in 3, 4 and 7 that is
      // moved from 3 to 7 loses 3 and 7, then gets 7 again, and ends in 4 and 7.
      run("DELETE FROM item_folders WHERE (folder=:folder OR folder=:folder2) AND item=:item",
          [&](const ISQLPreparedStatementPtr& s) {
            s->SetIntByName("folder", source);
            s->SetIntByName("folder2", folder);
          });
    } else if (c.HasWord("delete")) {
      RequireFolderManager(c);
      run("DELETE FROM item_folders WHERE folder=:folder AND item=:item", bindFolder);
      TouchUploadedItems(c);
      return nullptr;
    } else if (c.HasWord("deleteall")) {
      RequireFolderManager(c);
      // Works by the folder number alone and needs no list of items in the upload.
      auto del = c.Prepare("DELETE FROM item_folders WHERE folder=:folder");
      del->SetIntByName("folder", folder);
      del->ExecuteUpdatePrepared();
      return nullptr;
    } else {
      throw EInvalidRequest("Invalid operation");
    }
    InsertAndTouchItems(c, folder);
    TouchUploadedItems(c);
    return nullptr;
  });
}

}  // namespace skarvel
