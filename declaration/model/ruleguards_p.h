// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The re-entry guards the field rules of dm share. Not exported.

#include "declaration/model/dm.h"
#include "platform/db/field.h"

#include <array>

// Sets the field's Tag while its rule runs; back to 0 on every exit.
class TRuleTag
{
public:
    explicit TRuleTag(TField *field) : m_field(field) { m_field->SetTag(1); }
    ~TRuleTag() { m_field->SetTag(0); }
    TRuleTag(const TRuleTag &) = delete;
    TRuleTag &operator=(const TRuleTag &) = delete;

private:
    TField *m_field;
};

// Fields of a table found by name once, and again only when the table or
// its fields change (its fields stamp): a rule that runs at every post looks
// none up. A name the table lacks gives null.
template <std::size_t N> class TRuleFields
{
public:
    explicit TRuleFields(std::array<QString, N> names) : m_names(std::move(names)) {}
    const std::array<TField *, N> &Of(const TDataSet *table)
    {
        if (table != m_table || table->FieldsStamp() != m_stamp) {
            for (std::size_t i = 0; i < N; ++i)
                m_fields[i] = table->FindField(m_names[i]);
            m_table = table;
            m_stamp = table->FieldsStamp();
        }
        return m_fields;
    }

private:
    std::array<QString, N> m_names;
    std::array<TField *, N> m_fields{};
    const TDataSet *m_table = nullptr;
    quint64 m_stamp = 0;
};

// CurrentField's answer from the fields a rule keeps: null when the table is
// missing, closed or empty.
template <std::size_t N> TField *CurrentRuleField(TRuleFields<N> &fields, TDataSet *table, std::size_t i = 0)
{
    return table && table->Active() && !table->IsEmpty() ? fields.Of(table)[i] : nullptr;
}

// A rule's own re-entry flag, cleared on every exit.
class TRuleFlag
{
public:
    explicit TRuleFlag(bool &flag) : m_flag(flag) { m_flag = true; }
    ~TRuleFlag() { m_flag = false; }
    TRuleFlag(const TRuleFlag &) = delete;
    TRuleFlag &operator=(const TRuleFlag &) = delete;

private:
    bool &m_flag;
};

// Neither the change lock nor the loading flag of dm is set.
inline bool RuleFlagsClear()
{
    return dm && !dm->ChangeLock() && !dm->Copying();
}

// The field's table is browsing, editing or inserting.
inline bool RuleStateOk(const TField *field)
{
    const TDataSet *ds = field ? field->DataSet() : nullptr;
    return ds && (ds->State() == dsBrowse || ds->State() == dsEdit || ds->State() == dsInsert);
}

// The tag guard of a rule: both flags clear, the field's Tag below 1, the state.
inline bool RuleGuard(const TField *field)
{
    return RuleFlagsClear() && field && field->Tag() <= 0 && RuleStateOk(field);
}

// Binds a rule of dm to a field's change, or (for a rule that refuses the
// value) to its validation; a table without the field is skipped.
inline void BindFieldRule(Tdm *module, TDataSet *table, const char *name, void (Tdm::*handler)(TField *),
                          bool validate = false)
{
    TField *f = table->FindField(QLatin1String(name));
    if (!f)
        return;
    auto call = [module, handler](TField *field) { (module->*handler)(field); };
    if (validate)
        f->OnValidate = call;
    else
        f->OnChange = call;
}
