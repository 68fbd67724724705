#pragma once

// The Fields page in the real main window over a small data file:
//
//   a.mdb  SITES   ID Long (index PrimaryKey), NAME Text 50 allowing "", NOTES Memo, CODE Text 10
//                  rows (1, 'Alpha', Null, 'X') and (2, '', Null, Null)
//          ORDERS  attached from b.mdb's OTHER
//          stored query QNAMES "SELECT NAME FROM SITES"
//   b.mdb  OTHER   ID Long

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "mainwindow/window_fixture.h"
#include "schema/tables_page.h"
#include "schema/fields_page.h"
#include "ui/checkbox.h"
#include "ui/widgets.h"

class FieldsPageTest : public WindowTest {
protected:
    std::string a, b;
    schema::FieldsPage* page = nullptr;

    void SetUp() override {
        a = dir.path("a.mdb");
        b = dir.path("b.mdb");
        support::makeDataFile(b, {"OTHER"});
        engine::Database db =
            engine::DBEngine::instance().Workspaces(0).CreateDatabase(a, engine::dbLangGeneral, engine::dbVersion20);
        engine::TableDef sites = db.CreateTableDef("SITES");
        sites.GetFields().Append(sites.CreateField("ID", engine::dbLong));
        engine::Field name = sites.CreateField("NAME", engine::dbText, 50);
        name.SetAllowZeroLength(true);
        sites.GetFields().Append(name);
        sites.GetFields().Append(sites.CreateField("NOTES", engine::dbMemo));
        sites.GetFields().Append(sites.CreateField("CODE", engine::dbText, 10));
        engine::Index key = sites.CreateIndex("PrimaryKey");
        key.SetPrimary(true);
        key.GetFields().Append(key.CreateField("ID"));
        sites.GetIndexes().Append(key);
        db.GetTableDefs().Append(sites);
        db.Execute("INSERT INTO SITES (ID, NAME, CODE) VALUES (1, 'Alpha', 'X')", engine::dbFailOnError);
        db.Execute("INSERT INTO SITES (ID, NAME) VALUES (2, '')", engine::dbFailOnError);
        engine::TableDef orders = db.CreateTableDef("ORDERS");
        orders.SetConnect(";DATABASE=" + b + ";");
        orders.SetSourceTableName("OTHER");
        db.GetTableDefs().Append(orders);
        db.CreateQueryDef("QNAMES", "SELECT NAME FROM SITES");
        db.Close();

        start(q(a));
        window->showPage(database::PageFields);
        page = window->fieldsPage;
    }

    /// Selects a table list entry as the operator would.
    void selectTable(const QString& entry) {
        for (int i = 0; i < window->lst_tables()->count(); ++i)
            if (window->lst_tables()->item(i)->text() == entry) return ui::selectRow(window->lst_tables(), i);
        FAIL() << "no table entry " << entry.toStdString();
    }
    void selectField(const QString& name) {
        for (int i = 0; i < page->lst_Fields->count(); ++i)
            if (page->lst_Fields->item(i)->text() == name) return ui::selectRow(page->lst_Fields, i);
        FAIL() << "no field entry " << name.toStdString();
    }
    /// Picks a type entry by its text, as a click in the drop-down would.
    void pickType(const QString& text) {
        const int index = page->Cmb_FieldType->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        page->Cmb_FieldType->setCurrentIndex(index);
    }
    /// Types text into a widget key by key.
    static void typeInto(QWidget* widget, const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(widget, &press);
        }
    }
    /// The fields of a table as the file holds them now.
    QStringList tableFields(const std::string& table) {
        QStringList names;
        engine::Fields fields = window->mdb_Slot(0).GetTableDefs().Item(table).GetFields();
        for (int i = 0; i < fields.Count(); ++i) names << q(fields.Item(i).Name());
        return names;
    }
    engine::Field tableField(const std::string& table, const std::string& field) {
        return window->mdb_Slot(0).GetTableDefs().Item(table).GetFields().Item(field);
    }
    int check(const QCheckBox* box) const { return ui::checkValue(box); }
};
