/*
 * Gives each command's two prompt texts, its status text and its tooltip, in the language loaded
 * at the time of asking. The table holds the untranslated source texts, marked with
 * QT_TRANSLATE_NOOP so Qt's translation tools collect them under the context "qar::Prompts".
 * PromptFor scans the table for the id and passes each text through QCoreApplication::translate
 * with that same context.
 */
#include "frame/prompts.h"

#include <QCoreApplication>

#include "res/ids.h"

namespace qar {

namespace {

// One command's untranslated texts. A tooltip of "" means the command has none.
struct PromptEntry {
    int id;
    const char* status;
    const char* tooltip;
};

// The context named here must match the one Translated passes, or no lookup finds its translation.
// Order does not matter, but PromptFor takes the first entry with a given id, so a repeated id
// would never be reached.
constexpr PromptEntry kPrompts[] = {
    {ID_VIEW_DIRBAR, QT_TRANSLATE_NOOP("qar::Prompts", "ディレクトリバーを表示します"),
     QT_TRANSLATE_NOOP("qar::Prompts", "ディレクトリバーの表示")},
    {ID_ENCODE, QT_TRANSLATE_NOOP("qar::Prompts", "エンコードを開始します"),
     QT_TRANSLATE_NOOP("qar::Prompts", "エンコード開始")},
    {ID_WAV_DIR, QT_TRANSLATE_NOOP("qar::Prompts", "入力ファイルのディレクトリを選択"),
     QT_TRANSLATE_NOOP("qar::Prompts", "ＷＡＶディレクトリ選択")},
    {ID_MP3_DIR, QT_TRANSLATE_NOOP("qar::Prompts", "出力ディレクトリ選択"),
     QT_TRANSLATE_NOOP("qar::Prompts", "ディレクトリ選択")},
    {ID_EDIT_SELECT_ALL, QT_TRANSLATE_NOOP("qar::Prompts", "すべてのファイルを選択します"),
     QT_TRANSLATE_NOOP("qar::Prompts", "全て選択")},
    {ID_VIEW_REFRESH, QT_TRANSLATE_NOOP("qar::Prompts", "表示内容を最新の情報に更新します"),
     QT_TRANSLATE_NOOP("qar::Prompts", "更新")},
    {ID_SORT_NAME,
     QT_TRANSLATE_NOOP("qar::Prompts",
                       "ファイル名の順に並べ替えます。もう一度選ぶと逆順になります"),
     ""},
    {ID_SORT_SIZE,
     QT_TRANSLATE_NOOP("qar::Prompts",
                       "WAVファイルのサイズの順に並べ替えます。もう一度選ぶと逆順になります"),
     ""},
    {ID_EDIT_CLEAR, QT_TRANSLATE_NOOP("qar::Prompts", "何も選択されていない状態にします"),
     QT_TRANSLATE_NOOP("qar::Prompts", "クリア")},
    {ID_HELP_SHOW, QT_TRANSLATE_NOOP("qar::Prompts", "ヘルプを開きます"), ""},
    {ID_OPTIONS, QT_TRANSLATE_NOOP("qar::Prompts", "エンコードオプションの指定を行います"),
     QT_TRANSLATE_NOOP("qar::Prompts", "オプション設定")},
    {ID_PLAYLIST, QT_TRANSLATE_NOOP("qar::Prompts", "プレイリストを作成して演奏開始"), ""},
    {ID_PLAY_MP3, QT_TRANSLATE_NOOP("qar::Prompts", "MP3ファイルを再生します"), ""},
    {ID_PLAY_WAV, QT_TRANSLATE_NOOP("qar::Prompts", "WAVファイルを再生します"), ""},
    {ID_APP_ABOUT, QT_TRANSLATE_NOOP("qar::Prompts", "プログラムの情報、バージョンを表示します"),
     ""},
    {ID_APP_EXIT, QT_TRANSLATE_NOOP("qar::Prompts", "アプリケーションを終了します"),
     QT_TRANSLATE_NOOP("qar::Prompts", "終了")},
    {ID_VIEW_STATUS_BAR, QT_TRANSLATE_NOOP("qar::Prompts", "ステータスバーを表示します"),
     QT_TRANSLATE_NOOP("qar::Prompts", "ステータスバーの表示")},
};

// A command without a tooltip has "", which has no translation and stays "".
QString Translated(const char* text) {
    // translate falls back to the source text when no translation is loaded, so a missing
    // translation still shows the original words.
    return *text ? QCoreApplication::translate("qar::Prompts", text) : QString();
}

}  // namespace

CommandPrompt PromptFor(int id) {
    for (const PromptEntry& p : kPrompts) {
        if (p.id == id)
            return {Translated(p.status), Translated(p.tooltip)};
    }
    // An id that is not in the table gets a value-initialized CommandPrompt, so both of its texts
    // are empty.
    return {};
}

}  // namespace qar
