#pragma once

// The real main window over two field-data files in a fresh folder, with the Move Sites page shown,
// and the checks every test ends with: both files whole, no SITESTEMP left behind.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QLocale>
#include <QTimeZone>
#include <set>
#include <string>
#include <vector>

#include "mainwindow/window_fixture.h"
#include "sites/move_sites_page.h"
#include "tools/sample.h"

class SitesTest : public WindowTest {
protected:
    std::string a, b;
    /// Files whose SITESTEMP a test leaves on purpose.
    std::set<std::string> sitesTempStays;

    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        a = dir.path("a.mdb");
        b = dir.path("b.mdb");
    }

    void TearDown() override {
        for (const std::string& file : {a, b}) {
            if (!window) break;
            if (!std::filesystem::exists(file)) continue;
            EXPECT_EQ(integrity(file), "ok") << file;
            if (!sitesTempStays.count(file)) {
                EXPECT_FALSE(hasTable(file, "SITESTEMP")) << file;
            }
        }
        WindowTest::TearDown();
    }

    sites::MoveSitesPage* page() { return window->moveSitesPage; }

    /// Starts the program with both files named and both lists loaded.
    void open(const std::string& first, const std::string& second) {
        start();
        window->showPage(database::PageMoveSites);
        window->txt_mdbfile_[0]->setText(q(first));
        window->txt_mdbfile_[1]->setText(q(second));
        page()->LoadSites(0);
        page()->LoadSites(1);
    }

    /// Selects exactly the entries of list `side` with these site numbers.
    void select(int side, const std::vector<int>& sites) {
        QListWidget* list = page()->Lst_Sites[side];
        list->clearSelection();
        for (int i = 0; i < list->count(); ++i)
            for (int s : sites)
                if (list->item(i)->data(Qt::UserRole).toInt() == s) list->item(i)->setSelected(true);
    }

    /// The site numbers of a list, in order.
    std::vector<int> listed(int side) {
        std::vector<int> numbers;
        QListWidget* list = page()->Lst_Sites[side];
        for (int i = 0; i < list->count(); ++i) numbers.push_back(list->item(i)->data(Qt::UserRole).toInt());
        return numbers;
    }

    /// The database of a file as the program holds it (the open one of that name, or opened now).
    engine::Database db(const std::string& file) {
        engine::Workspace& ws = engine::DBEngine::instance().Workspaces(0);
        engine::Databases open = ws.GetDatabases();
        for (int i = 0; i < open.Count(); ++i)
            if (open.Item(i).Name() == file) return open.Item(i);
        return ws.OpenDatabase(file);
    }

    bool hasTable(const std::string& file, const std::string& name) {
        engine::TableDefs tables = db(file).GetTableDefs();
        tables.Refresh();
        for (int i = 0; i < tables.Count(); ++i)
            if (tables.Item(i).Name() == name) return true;
        return false;
    }

    long long count(const std::string& file, const std::string& sql) {
        engine::Recordset rs = db(file).OpenRecordset(sql);
        const long long n = rs.GetValue(0).asInt64();
        rs.Close();
        return n;
    }

    std::string text(const std::string& file, const std::string& sql) {
        engine::Recordset rs = db(file).OpenRecordset(sql);
        const std::string t = rs.Eof() ? "<none>" : rs.GetValue(0).asText();
        rs.Close();
        return t;
    }

    void exec(const std::string& file, const std::string& sql) { db(file).Execute(sql, engine::dbFailOnError); }

    static std::string integrity(const std::string& file) {
        sqlite3* handle = nullptr;
        std::string result = "cannot open";
        if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW)
                result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            sqlite3_finalize(stmt);
        }
        sqlite3_close(handle);
        return result;
    }

    /// The texts of the boxes shown so far.
    QStringList boxTexts() const {
        QStringList texts;
        for (const auto& box : dialogs.boxes()) texts << box.text;
        return texts;
    }

    /// A file with a SITES table of the usual fields plus `extra` Text fields, and no rows.
    static void makeSitesFile(const std::string& file, const std::vector<std::string>& extra = {}) {
        engine::Database d =
            engine::DBEngine::instance().Workspaces(0).CreateDatabase(file, engine::dbLangGeneral, engine::dbVersion20);
        engine::TableDef t = d.CreateTableDef("SITES");
        const auto add = [&](const char* name, int type, long size = 0) {
            t.GetFields().Append(t.CreateField(name, type, size));
        };
        add("SITE", engine::dbLong);
        add("NAME", engine::dbText, 50);
        add("FROM", engine::dbText, 50);
        add("FARM", engine::dbLong);
        add("CRNTDATE", engine::dbDate);
        for (const std::string& name : extra) t.GetFields().Append(t.CreateField(name, engine::dbText, 20));
        d.GetTableDefs().Append(t);
        d.Close();
    }
};
