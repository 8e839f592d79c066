<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>qar::CAboutDlg</name>
    <message>
        <source>QAR について</source>
        <translation>About QAR</translation>
    </message>
    <message>
        <source>QARのページ</source>
        <translation>QAR home page</translation>
    </message>
</context>
<context>
    <name>qar::LockKeyPanes</name>
    <message>
        <source>%1 オン</source>
        <translation>%1 on</translation>
    </message>
    <message>
        <source>%1 オフ</source>
        <translation>%1 off</translation>
    </message>
    <message>
        <source>%1 (状態不明)</source>
        <translation>%1 (state unknown)</translation>
    </message>
</context>
<context>
    <name>qar::CDirBar</name>
    <message>
        <source>ディレクトリバー</source>
        <translation>Directory Bar</translation>
    </message>
    <message>
        <source>エンコード...</source>
        <translation>Encode...</translation>
    </message>
    <message>
        <source>設定...</source>
        <translation>Settings...</translation>
    </message>
    <message>
        <source>ソースディレクトリ(&amp;W):</source>
        <translation>&amp;WAV folder:</translation>
    </message>
    <message>
        <source>サブディレクトリも検索(&amp;S)</source>
        <translation>Also search &amp;subfolders</translation>
    </message>
    <message>
        <source>ソースディレクトリと同じ場所に作成する(&amp;M)</source>
        <translation>Put &amp;MP3 files beside the WAV files</translation>
    </message>
    <message>
        <source>出力ディレクトリ(&amp;M)</source>
        <translation>&amp;Output folder:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>ソースディレクトリを選択</source>
        <translation>Choose the WAV folder</translation>
    </message>
    <message>
        <source>出力ディレクトリを選択</source>
        <translation>Choose the output folder</translation>
    </message>
    <message>
        <source>ディレクトリバーの続きを表示</source>
        <translation>Show the rest of the directory bar</translation>
    </message>
</context>
<context>
    <name>qar::CEncodeStatusDlg</name>
    <message>
        <source>可変</source>
        <extracomment>Follows a variable bitrate with its level: &quot;192 kbps(可変 3)&quot;.</extracomment>
        <translation>VBR</translation>
    </message>
    <message>
        <source>平均</source>
        <extracomment>Comes before the average bitrate so far: &quot; 平均187.52(kbps)&quot;; ends in a space where the language puts one before a figure.</extracomment>
        <translation>average </translation>
    </message>
    <message>
        <source>エンコード状況</source>
        <translation>Encoding Status</translation>
    </message>
    <message>
        <source>WAVファイル名</source>
        <translation>WAV file</translation>
    </message>
    <message>
        <source>MP3ファイル名</source>
        <translation>MP3 file</translation>
    </message>
    <message>
        <source>エンコード設定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>エンコード時間</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>エラーレート・その他情報</source>
        <translation>Error rate and more</translation>
    </message>
    <message>
        <source>進行状況</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>エンコード優先度</source>
        <translation>Priority</translation>
    </message>
    <message>
        <source>普通</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>低</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>最低</source>
        <translation>Lowest</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>Abort</translation>
    </message>
</context>
<context>
    <name>qar::CMainFrame</name>
    <message>
        <source>qar (MP3 Encoder)</source>
        <translation>qar (MP3 Encoder)</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>ウィンドウのサイズを変更</source>
        <translation>Resize the window</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>編集(&amp;E)</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>すべて選択(&amp;L)</source>
        <translation>Tick A&amp;ll</translation>
    </message>
    <message>
        <source>クリア(&amp;A)</source>
        <translation>Untick &amp;All</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>ディレクトリバー(&amp;D)</source>
        <translation>&amp;Directory Bar</translation>
    </message>
    <message>
        <source>ステータスバー(&amp;S)</source>
        <translation>&amp;Status Bar</translation>
    </message>
    <message>
        <source>最新の情報に更新(&amp;R)</source>
        <translation>&amp;Refresh</translation>
    </message>
    <message>
        <source>名前で並べ替え(&amp;N)</source>
        <translation>Sort by &amp;name</translation>
    </message>
    <message>
        <source>サイズで並べ替え(&amp;Z)</source>
        <translation>Sort by si&amp;ze</translation>
    </message>
    <message>
        <source>操作(&amp;A)</source>
        <translation>&amp;Actions</translation>
    </message>
    <message>
        <source>エンコード開始(&amp;E)...</source>
        <translation>Start &amp;Encoding...</translation>
    </message>
    <message>
        <source>オプション(&amp;O)...</source>
        <translation>&amp;Options...</translation>
    </message>
    <message>
        <source>WAVEディレクトリの選択(&amp;W)...</source>
        <translation>Choose &amp;WAV Folder...</translation>
    </message>
    <message>
        <source>出力ディレクトリの選択(&amp;M)...</source>
        <translation>Choose &amp;MP3 Output Folder...</translation>
    </message>
    <message>
        <source>プレイリストを作成(&amp;P)	m</source>
        <translation>Make &amp;Playlist	m</translation>
    </message>
    <message>
        <source>プレイリストを作成(.WAV付き)(&amp;B)	M</source>
        <translation>Make Playlist of &amp;Both WAV and MP3	M</translation>
    </message>
    <message>
        <source>MP3ファイルを再生(&amp;P)	p</source>
        <translation>Pla&amp;y MP3 File	p</translation>
    </message>
    <message>
        <source>WAVファイルを再生(W)	w</source>
        <translation>Play WAV File	w</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>ヘルプの表示(&amp;H)</source>
        <translation>Show &amp;Help</translation>
    </message>
    <message>
        <source>バージョン情報(&amp;A)</source>
        <translation>&amp;About qar</translation>
    </message>
</context>
<context>
    <name>qar::COptionDlg</name>
    <message>
        <source>エンコードオプション</source>
        <translation>Encoding Options</translation>
    </message>
    <message>
        <source>音質優先 (Ｑｕａｌｉｔｙ)</source>
        <translation>Quality first (Quality)</translation>
    </message>
    <message>
        <source>音質＆速度 (Normal)</source>
        <translation>Quality and speed (Normal)</translation>
    </message>
    <message>
        <source>速度優先 (Speed)</source>
        <translation>Speed first (Speed)</translation>
    </message>
    <message>
        <source>ジョイントステレオ</source>
        <translation>Joint stereo</translation>
    </message>
    <message>
        <source>ステレオ</source>
        <translation>Stereo</translation>
    </message>
    <message>
        <source>MSステレオ</source>
        <translation>M/S stereo</translation>
    </message>
    <message>
        <source>ﾚﾍﾞﾙ1 普通</source>
        <translation>Level 1 normal</translation>
    </message>
    <message>
        <source>ﾚﾍﾞﾙ2 梅</source>
        <translation>Level 2 good</translation>
    </message>
    <message>
        <source>ﾚﾍﾞﾙ3 竹</source>
        <translation>Level 3 better</translation>
    </message>
    <message>
        <source>ﾚﾍﾞﾙ4 松</source>
        <translation>Level 4 high</translation>
    </message>
    <message>
        <source>ﾚﾍﾞﾙ5 鶴</source>
        <translation>Level 5 highest</translation>
    </message>
    <message>
        <source>ﾚﾍﾞﾙ1 少し</source>
        <translation>Level 1 slight</translation>
    </message>
    <message>
        <source>ﾚﾍﾞﾙ2 小幅</source>
        <translation>Level 2 small</translation>
    </message>
    <message>
        <source>ﾚﾍﾞﾙ3 中幅</source>
        <translation>Level 3 medium</translation>
    </message>
    <message>
        <source>ﾚﾍﾞﾙ4 大幅</source>
        <translation>Level 4 large</translation>
    </message>
    <message>
        <source>自動</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>出力ビットレート</source>
        <translation>Bitrate</translation>
    </message>
    <message>
        <source>可変ﾋﾞｯﾄﾚｰﾄ</source>
        <translation>Variable bitrate</translation>
    </message>
    <message>
        <source>モード</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>ステレオモード</source>
        <translation>Stereo mode</translation>
    </message>
    <message>
        <source>エンコード詳細設定 (可変ビットレート時のみ有効）</source>
        <translation>Advanced settings (variable bitrate only)</translation>
    </message>
    <message>
        <source>ローパスフィルタを有効にする</source>
        <translation>Use a low-pass filter</translation>
    </message>
    <message>
        <source>M/Sフィルタを有効にする</source>
        <translation>Use the M/S filter</translation>
    </message>
    <message>
        <source>倍音フィルタを有効にする</source>
        <translation>Use the harmonics filter</translation>
    </message>
    <message>
        <source>ビット節約モードを使用する</source>
        <translation>Save bits</translation>
    </message>
    <message>
        <source>品質ベースの可変長ビットレートを使用する</source>
        <translation>Use quality-based variable bitrate</translation>
    </message>
    <message>
        <source>FLAC・AIFF・24ビットなども読み込む</source>
        <translation>Also read FLAC, AIFF, 24-bit and other recordings</translation>
    </message>
</context>
<context>
    <name>qar::CQarView</name>
    <message>
        <source>フォルダの選択</source>
        <translation>Choose Folder</translation>
    </message>
    <message>
        <source>WAVディレクトリと同じディレクトリになります</source>
        <translation>MP3 files go beside the WAV files while &quot;Put MP3 files beside the WAV files&quot; is ticked; untick it to choose an output folder.</translation>
    </message>
    <message>
        <source>このファイルを開くアプリケーションが見つかりません:
%1</source>
        <translation>No application was found to open this file:
%1</translation>
    </message>
    <message>
        <source>ファイルがありません:
%1</source>
        <translation>The file does not exist:
%1</translation>
    </message>
    <message>
        <source>プレイリストを書き込めません:
%1</source>
        <translation>The playlist cannot be written:
%1</translation>
    </message>
    <message>
        <source>エンコードできなかったファイルがあります:
%1</source>
        <translation>These files could not be encoded:
%1</translation>
    </message>
    <message>
        <source>エンコードを開始できませんでした。MP3ファイルは書き込まれず、どのファイルも変わっていません。</source>
        <translation>Encoding could not be started. No MP3 file was written and no file has changed.</translation>
    </message>
    <message>
        <source>ほか %1 件</source>
        <translation>and %1 more</translation>
    </message>
    <message>
        <source>%1: %2 と同じMP3ファイル %3 になるため、エンコードしませんでした</source>
        <translation>%1: not encoded, because %2 is encoded into the same MP3 file %3</translation>
    </message>
    <message>
        <source>途中で切れていたWAVファイルは、残っていた分だけエンコードしました:
%1</source>
        <translation>WAV files that were cut short were encoded as far as they go:
%1</translation>
    </message>
    <message>
        <source>%1: ヘッダーでは %2、エンコードしたのは %3</source>
        <translation>%1: %2 by its header, %3 encoded</translation>
    </message>
    <message>
        <source>エンコードしたファイルについてのお知らせ:
%1</source>
        <translation>Notes on the encoded files:
%1</translation>
    </message>
    <message>
        <source>%1: 数値でないサンプル (NaN・無限大) %2 個を無音にしてエンコードしました</source>
        <translation>%1: %2 samples that were not numbers (NaN or infinite) were encoded as silence</translation>
    </message>
    <message>
        <source>%1: このサンプリングレートのMP3では %2 kbps にできないため、%3 kbps でエンコードしました</source>
        <translation>%1: an MP3 of its sample rate cannot carry %2 kbps, so it was encoded at %3 kbps</translation>
    </message>
    <message>
        <source>%1: WAVファイルを読めません (%2)</source>
        <translation>%1: the WAV file cannot be read (%2)</translation>
    </message>
    <message>
        <source>%1: エンコードできる形式のWAVファイルではありません</source>
        <translation>%1: not a WAV file in a format that can be encoded</translation>
    </message>
    <message>
        <source>%1: 録音として読めません (%2)</source>
        <translation>%1: cannot be read as a recording (%2)</translation>
    </message>
    <message>
        <source>%1: 出力ディレクトリ %2 を作成できないか、書き込めません (%3)</source>
        <translation>%1: the output folder %2 cannot be made or written to (%3)</translation>
    </message>
    <message>
        <source>%1: MP3ファイル %2 を書き込めません (%3)</source>
        <translation>%1: the MP3 file %2 cannot be written (%3)</translation>
    </message>
    <message>
        <source>%1: エンコード中にWAVファイルが変更されたため、MP3ファイルを書き込みませんでした</source>
        <translation>%1: the WAV file changed while it was encoded, so no MP3 file was written</translation>
    </message>
    <message>
        <source>%1: エンコード中にWAVファイルが削除されたため、MP3ファイルを書き込みませんでした</source>
        <translation>%1: the WAV file was removed while it was encoded, so no MP3 file was written</translation>
    </message>
    <message>
        <source>読んでいる間にファイルが短くなりました</source>
        <translation>the file became shorter while it was read</translation>
    </message>
    <message>
        <source>ファイルまたはディレクトリがありません</source>
        <translation>no such file or folder</translation>
    </message>
    <message>
        <source>アクセスが許可されていません</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>パスの途中にディレクトリでないファイルがあります</source>
        <translation>a part of the path is a file, not a folder</translation>
    </message>
    <message>
        <source>同じ名前のディレクトリがあります</source>
        <translation>a folder of that name is in the way</translation>
    </message>
    <message>
        <source>同じ名前のファイルがあります</source>
        <translation>a file of that name is in the way</translation>
    </message>
    <message>
        <source>ディスクの空きがありません</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>ディスクの使用量の上限に達しました</source>
        <translation>the disk quota is used up</translation>
    </message>
    <message>
        <source>ファイルが大きすぎます</source>
        <translation>the file is too large</translation>
    </message>
    <message>
        <source>読み取り専用のファイルシステムです</source>
        <translation>the file system is read-only</translation>
    </message>
    <message>
        <source>パスが長すぎます</source>
        <translation>the path is too long</translation>
    </message>
    <message>
        <source>入出力エラーです</source>
        <translation>input/output error</translation>
    </message>
    <message>
        <source>WAVファイル一覧</source>
        <translation>WAV files</translation>
    </message>
</context>
<context>
    <name>qar::CoreTexts</name>
    <message>
        <source>Wave file samping rate supports only 44, 48, 32Kbps</source>
        <translation>WAV file sampling rate must be 32, 44.1 or 48 kHz</translation>
    </message>
    <message>
        <source>Wave file bits supports only 16bit</source>
        <translation>WAV file sample size must be 16 bits</translation>
    </message>
    <message>
        <source>エンコードしたいファイルにチェックマークを付けてください</source>
        <translation>Tick the files you want to encode.</translation>
    </message>
    <message>
        <source>Encoding is already started.</source>
        <translation>Encoding is already running.</translation>
    </message>
    <message>
        <source>no mp3 file</source>
        <translation>No MP3 files to play.</translation>
    </message>
    <message>
        <source>Too many wave files:
Stop reading.</source>
        <translation>Too many WAV files:
only the first 3000 are listed.</translation>
    </message>
</context>
<context>
    <name>qar::FileListModel</name>
    <message>
        <source>Wave File Name</source>
        <translation>WAV File Name</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>MP3 File Name</source>
        <translation>MP3 File Name</translation>
    </message>
</context>
<context>
    <name>qar::FolderTexts</name>
    <message>
        <source>フォルダを読み込んでいます: %1</source>
        <translation>Reading the folder: %1</translation>
    </message>
    <message>
        <source>フォルダ %1 を使えません (%2)</source>
        <translation>Cannot use the folder %1 (%2)</translation>
    </message>
    <message>
        <source>%1。%2 を表示しています</source>
        <translation>%1; showing %2</translation>
    </message>
    <message>
        <source>フォルダ %1 を読めません (%2)</source>
        <translation>Cannot read the folder %1 (%2)</translation>
    </message>
    <message>
        <source>%1、ほか %2 件のフォルダも読めません</source>
        <translation>%1, nor %2 more folders</translation>
    </message>
    <message>
        <source>パスが長すぎます</source>
        <translation>the path is too long</translation>
    </message>
    <message>
        <source>アクセスが許可されていません</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>フォルダではありません</source>
        <translation>not a folder</translation>
    </message>
    <message>
        <source>見つかりません</source>
        <translation>not found</translation>
    </message>
    <message>
        <source>シンボリックリンクが循環しています</source>
        <translation>too many levels of symbolic links</translation>
    </message>
    <message>
        <source>システムの仮想ファイルシステムです</source>
        <translation>a file system of the kernel, not read</translation>
    </message>
</context>
<context>
    <name>qar::Prompts</name>
    <message>
        <source>ディレクトリバーを表示します</source>
        <translation>Show or hide the directory bar</translation>
    </message>
    <message>
        <source>ディレクトリバーの表示</source>
        <translation>Directory bar</translation>
    </message>
    <message>
        <source>エンコードを開始します</source>
        <translation>Encode the ticked WAV files into MP3 files</translation>
    </message>
    <message>
        <source>エンコード開始</source>
        <translation>Encode</translation>
    </message>
    <message>
        <source>入力ファイルのディレクトリを選択</source>
        <translation>Select the WAV file folder</translation>
    </message>
    <message>
        <source>ＷＡＶディレクトリ選択</source>
        <translation>Input folder</translation>
    </message>
    <message>
        <source>出力ディレクトリ選択</source>
        <translation>Select the MP3 file folder</translation>
    </message>
    <message>
        <source>ディレクトリ選択</source>
        <translation>Output folder</translation>
    </message>
    <message>
        <source>すべてのファイルを選択します</source>
        <translation>Tick every WAV file of the list</translation>
    </message>
    <message>
        <source>全て選択</source>
        <translation>Tick All</translation>
    </message>
    <message>
        <source>表示内容を最新の情報に更新します</source>
        <translation>Refresh the list</translation>
    </message>
    <message>
        <source>ファイル名の順に並べ替えます。もう一度選ぶと逆順になります</source>
        <translation>Sort the list by file name; again for the reverse order</translation>
    </message>
    <message>
        <source>WAVファイルのサイズの順に並べ替えます。もう一度選ぶと逆順になります</source>
        <translation>Sort the list by WAV file size; again for the reverse order</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>何も選択されていない状態にします</source>
        <translation>Clear every mark</translation>
    </message>
    <message>
        <source>クリア</source>
        <translation>Untick All</translation>
    </message>
    <message>
        <source>ヘルプを開きます</source>
        <translation>Open the help page</translation>
    </message>
    <message>
        <source>エンコードオプションの指定を行います</source>
        <translation>Set the encoding options</translation>
    </message>
    <message>
        <source>オプション設定</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>プレイリストを作成して演奏開始</source>
        <translation>Make a playlist and start playing it</translation>
    </message>
    <message>
        <source>MP3ファイルを再生します</source>
        <translation>Play the MP3 file</translation>
    </message>
    <message>
        <source>WAVファイルを再生します</source>
        <translation>Play the WAV file</translation>
    </message>
    <message>
        <source>プログラムの情報、バージョンを表示します</source>
        <translation>Show the program&apos;s information and version</translation>
    </message>
    <message>
        <source>アプリケーションを終了します</source>
        <translation>Quit the application</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>ステータスバーを表示します</source>
        <translation>Show or hide the status bar</translation>
    </message>
    <message>
        <source>ステータスバーの表示</source>
        <translation>Status bar</translation>
    </message>
</context>
<context>
    <name>qar::SettingsWarning</name>
    <message>
        <source>設定を保存できません。次回の起動では今の設定は使われません:
%1</source>
        <translation>The settings cannot be saved; the next start will not have the present ones:
%1</translation>
    </message>
</context>
</TS>
