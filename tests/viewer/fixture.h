/*
 * Builds a small file in a temporary folder for each test, opens the viewer on it and cleans up
 * afterwards. view() goes through the same setters on the one shared window each time, so a second
 * call retargets that window and does not open another. count() asks the file directly, while
 * cell() gives what the grid shows, and tests compare the two.
 */
#pragma once

// The viewer tests' data file and window: a SITES table with a field named FROM and two date
// fields, and a viewer shown on it with a scripted operator.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "support/scripted_dialogs.h"
#include "support/temp_folder.h"
#include "viewer/frm_edit_query.h"
#include "viewer/grid_model.h"

namespace viewer_tests {

using viewer::frm_EditQuery;


// A SITES table as the field-data files have it, with a field named FROM and two date fields.
inline void makeSites(const std::string& path, int rows) {
    using namespace engine;
    Database db = DBEngine::instance().Workspaces(0).CreateDatabase(path, dbLangGeneral, dbVersion20);
    TableDef t = db.CreateTableDef("SITES");
    t.GetFields().Append(t.CreateField("SITE", dbLong));
    t.GetFields().Append(t.CreateField("NAME", dbText, 10));
    t.GetFields().Append(t.CreateField("FROM", dbText, 20));
    t.GetFields().Append(t.CreateField("CRNTDATE", dbDate));
    t.GetFields().Append(t.CreateField("UPDATED", dbDate));
    db.GetTableDefs().Append(t);
    TableDef other = db.CreateTableDef("R12");
    other.GetFields().Append(other.CreateField("TYPE", dbInteger));
    db.GetTableDefs().Append(other);
    // The day is i % 9 + 1, which keeps it one digit: row 1 gets 2020-01-02 and row 9 gets
    // 2020-01-01. FROM is a word of SQL and needs its brackets.
    for (int i = 1; i <= rows; ++i)
        db.Execute("INSERT INTO SITES (SITE, NAME, [FROM], CRNTDATE, UPDATED) VALUES (" + std::to_string(i) + ", 'N" +
                       std::to_string(i) + "', 'x', #2020-01-0" + std::to_string(i % 9 + 1) + " 10:30:00#, #2020-02-01#)",
                   dbFailOnError);
    db.Close();
}

inline long long count(const std::string& path, const std::string& where) {
    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
    engine::Recordset rs = db.OpenRecordset("SELECT Count(*) AS N FROM SITES WHERE " + where);
    const long long n = static_cast<long long>(rs.GetValue(0).asDouble());
    rs.Close();
    return n;
}

class ViewerTest : public ::testing::Test {
protected:
    support::TempFolder dir;
    support::ScriptedDialogs dialogs;
    std::string file;

    void SetUp() override {
        file = dir.path("a.mdb");
        makeSites(file, 5);
    }
    // The window goes first, as it holds connections of its own. Closing a database takes it out
    // of the collection, so the loop closes item 0 until none is left.
    void TearDown() override {
        if (frm_EditQuery* w = frm_EditQuery::Loaded()) delete w;
        engine::Databases open = engine::DBEngine::instance().Workspaces(0).GetDatabases();
        while (open.Count() > 0) open.Item(0).Close();
    }

    // The path is set before the table, so for a moment the new file is paired with the old table
    // name. Display comes last and runs the query.
    frm_EditQuery* view(const std::string& path, const QString& table) {
        frm_EditQuery* w = frm_EditQuery::Shared(dialogs);
        w->SetDatabaseName(QString::fromStdString(path));
        w->Setmselect("*");
        w->SetFrom(table);
        w->Display(0);
        return w;
    }
    static QString cell(frm_EditQuery* w, int row, int col) { return w->model->data(w->model->index(row, col)).toString(); }
};

}  // namespace viewer_tests
