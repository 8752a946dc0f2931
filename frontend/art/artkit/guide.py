"""The user-instruction pictures of the landing page: five mock screens of the desktop client, one per step
(install, sign in, audio set-up, live transcription, answers), for the Chinese edition (the sizes the
Chinese guide uses) and for the international one (1347 x 842), plus the small interview view.

Each screen is drawn once, 1200 x 740 in window coordinates, with the step's texts from TEXTS, and placed
scaled on a soft backdrop of the canvas size; a dashed ring with the step number marks what the step is
about. The names, numbers and sentences on the screens are examples made up for the pictures.
"""
from . import palette as P
from . import ui
from .marks import quillet_tile, zorbel_tile
from .render import copy_output, esc, svg_document, svg_to_webp

WIN_W, WIN_H = 1200, 740
BODY_H = WIN_H - 58

CN_SIZES = [(1445, 723), (1509, 921), (1480, 842), (1466, 800), (1500, 880)]
I18N_SIZE = (1347, 842)

TEXTS = {
    "cn": {
        "brand": "Zorbel", "tile": zorbel_tile,
        "install_title": "安装 Zorbel 桌面客户端", "install_sub": "适用于 Windows 10 / 11（64 位）· 版本 2.12.0",
        "install_done": "安装完成 100%",
        "install_items": ["系统声音采集", "麦克风采集", "实时语音转写", "截图与设备绑定"],
        "launch": "立即启动", "finish": "完成",
        "welcome": "", "phone": "138 0000 0000", "code": "请输入 6 位验证码", "get_code": "获取验证码",
        "signin": "登录", "agree": "登录即表示同意《用户协议》与《隐私政策》",
        "audio_title": "音频与识别设置", "audio_sub": "开始面试前，确认两路声音都能被采集",
        "speaker": "系统声音（面试官）", "speaker_dev": "默认播放设备 · 回环采集",
        "mic": "麦克风（我）", "mic_dev": "默认录音设备",
        "volume": "音量", "asr": "语音识别服务", "asr_value": "云端识别服务 · 普通话",
        "asr_params": "采样率 16000 Hz · 分块 100 ms", "test_speaker": "测试扬声器", "save": "保存并继续",
        "live": "面试进行中", "shot": "截图", "end": "结束面试", "interviewer": "面试官", "transcribing": "实时转写中",
        "questions": [["请你简单介绍一下最近负责的", "一个项目，以及你承担的角色。"],
                      ["这个项目里最大的技术难点是", "什么？你是怎么解决的？"]],
        "answer": "AI 参考回答", "thinking": "正在生成…",
        "points": [["1. 背景：", "负责订单系统从单体拆分为微服务，日均请求约 800 万。"],
                   ["2. 难点：", "大促高峰时库存扣减并发冲突，存在超卖风险。"],
                   ["3. 方案：", "缓存预扣减 + 消息队列异步落库，接口做幂等校验。"],
                   ["4. 结果：", "高峰错误率从 1.2% 降到 0.05%，平均响应缩短 40%。"]],
        "code_title": "关键代码",
    },
    "i18n": {
        "brand": "Quillet", "tile": quillet_tile,
        "install_title": "Install the Quillet desktop app", "install_sub": "For Windows 10 / 11 (64-bit) · version 2.12.0",
        "install_done": "Installation complete 100%",
        "install_items": ["System audio capture", "Microphone capture", "Live transcription",
                          "Screenshots and device binding"],
        "launch": "Launch now", "finish": "Done",
        "welcome": "Welcome to", "phone": "alex@example.com", "code": "", "get_code": None,
        "signin": "Sign in", "agree": "By signing in you agree to the Terms of Use and Privacy Policy",
        "audio_title": "Audio and recognition", "audio_sub": "Check that both sources are heard before you start",
        "speaker": "System audio (interviewer)", "speaker_dev": "Default playback device · loopback",
        "mic": "Microphone (you)", "mic_dev": "Default recording device",
        "volume": "Level", "asr": "Speech recognition", "asr_value": "Cloud recognition · English",
        "asr_params": "16000 Hz · 100 ms blocks", "test_speaker": "Test speaker", "save": "Save and continue",
        "live": "Interview in progress", "shot": "Screenshot", "end": "End interview", "interviewer": "Interviewer",
        "transcribing": "Transcribing live",
        "questions": [["Tell me about a recent project", "you led and the role you played."],
                      ["What was the hardest technical", "problem, and how did you solve it?"]],
        "answer": "AI suggested answer", "thinking": "Writing…",
        "points": [["1. Context:", "split an order system into services, ~8M requests a day."],
                   ["2. Problem:", "stock updates collided at peak load; risk of overselling."],
                   ["3. Approach:", "reserve stock in a cache, persist through a queue, idempotent API."],
                   ["4. Result:", "peak error rate 1.2% → 0.05%, responses 40% faster."]],
        "code_title": "Key code",
    },
}

CODE = [("kw", "public boolean "), ("fn", "reserve"), ("", "(String sku, "), ("kw", "int"), ("", " qty) {"),
        ("kw", "    long"), ("", " left = stock."), ("fn", "decrement"), ("", "(sku, qty);"),
        ("kw", "    if "), ("", "(left < 0) { stock."), ("fn", "increment"), ("", "(sku, qty); "),
        ("kw", "return false"), ("", "; }"),
        ("", "    queue."), ("fn", "publish"), ("", "("), ("kw", "new"), ("", " Reserved(sku, qty));"),
        ("kw", "    return true"), ("", ";"), ("", "}")]
CODE_COLOURS = {"kw": "#C678DD", "fn": "#61AFEF", "": "#ABB2BF"}


def _code_block(x, y, w):
    """A short Java listing, coloured like the landing page's dark code theme."""
    rows, row = [], []
    for kind, part in CODE:
        row.append((kind, part))
        if part.endswith(("{", ";", "; }", "}")) and not part.endswith("; "):
            rows.append(row)
            row = []
    out = ui.rect(x, y, w, 28 + 26 * len(rows), 14, "#282C34")
    for i, row in enumerate(rows):
        spans = "".join(f'<tspan fill="{CODE_COLOURS[k]}">{esc(p).replace(" ", "&#160;")}</tspan>' for k, p in row)
        out += (f'<text x="{x + 20}" y="{y + 36 + i * 26}" font-family="{P.MONO}" font-size="15" '
                f'xml:space="preserve">{spans}</text>')
    return out


def step_install(t):
    tile, _ = t["tile"]()
    out = (ui.rect(0, 0, 440, BODY_H, 0, P.MIST) + f'<g transform="translate(118 150) scale(0.4)">{tile}</g>'
           + ui.text(220, 420, t["brand"], 34, P.NAVY, 700, "middle") + ui.text(220, 456, "v2.12.0", 18, P.SLATE,
                                                                              400, "middle"))
    out += ui.text(500, 110, t["install_title"], 34, P.NAVY, 700) + ui.text(500, 152, t["install_sub"], 18, P.SLATE)
    out += ui.rect(500, 196, 640, 14, 7, "#EAE8F7") + ui.rect(500, 196, 640, 14, 7, "url(#accent)")
    out += ui.text(500, 244, t["install_done"], 18, P.VIOLET, 500)
    for i, item in enumerate(t["install_items"]):
        out += ui.check(516, 306 + i * 52) + ui.text(544, 313 + i * 52, item, 20, P.NAVY)
    out += ui.button(500, 560, 230, 58, t["launch"]) + ui.button(750, 560, 170, 58, t["finish"], primary=False)
    return out, (484, 544, 262, 90)


def step_signin(t):
    tile, _ = t["tile"]()
    dots = "".join(f'<circle cx="{384 + i * 16}" cy="243" r="15" fill="{"#3e49de" if i == 0 else "#fff"}" '
                   f'stroke="{"#3e49de" if i == 0 else "#9399CB"}" stroke-width="2"/>' for i in range(5))
    out = (ui.rect(0, 0, 560, BODY_H, 0, "url(#backdrop)")
           + f'<g transform="translate(50 40) scale(0.09)">{tile}</g>' + ui.text(108, 78, t["brand"], 28, P.NAVY, 700)
           + ui.text(50, 256, "Start a perfect", 40, "url(#accent)", 900) + dots
           + ui.text(50, 312, "interview with AI.", 40, "url(#accent)", 900))
    out += ui.rect(560, 0, 640, BODY_H, 0, "url(#entry)")
    if t["welcome"]:
        out += ui.text(880, 130, t["welcome"], 32, "#fff", 700, "end") + ui.text(900, 130, t["brand"], 32, "#000", 700)
    else:
        out += ui.text(880, 130, t["brand"], 32, "#000", 700, "middle")
    out += ui.field(620, 200, 520, 62, t["phone"])
    out += ui.field(620, 290, 520, 62, t["code"], placeholder=t["get_code"] is not None, right=t["get_code"],
                    masked=0 if t["get_code"] else 10)
    out += ui.button(620, 400, 520, 54, t["signin"])
    out += ui.text(880, 496, t["agree"], 15, "#F4EEFF", 300, "middle")
    return out, (604, 184, 552, 286)


def _source_card(x, y, title, device, volume_word, level, t_icon):
    out = ui.rect(x, y, 520, 220, 24, "#fff", P.LINE, 2)
    out += f'<circle cx="{x + 52}" cy="{y + 56}" r="28" fill="{P.BUBBLE}"/>' + t_icon(x + 52, y + 56)
    out += ui.text(x + 96, y + 52, title, 22, P.NAVY, 700) + ui.text(x + 96, y + 82, device, 16, P.SLATE)
    out += ui.meter(x + 40, y + 130, 360, level) + ui.text(x + 480, y + 150, f"{volume_word} {round(level * 100)}",
                                                           16, P.VIOLET, 500, "end")
    return out


def _speaker_icon(cx, cy):
    return (f'<path d="M{cx - 12} {cy - 6}h7l9-8v28l-9-8h-7z" fill="{P.VIOLET}"/>'
            f'<path d="M{cx + 8} {cy - 8}q6 8 0 16" fill="none" stroke="{P.VIOLET}" stroke-width="3" '
            'stroke-linecap="round"/>')


def _mic_icon(cx, cy):
    return (f'<rect x="{cx - 6}" y="{cy - 16}" width="12" height="22" rx="6" fill="{P.VIOLET}"/>'
            f'<path d="M{cx - 12} {cy}a12 12 0 0 0 24 0M{cx} {cy + 12}v6" fill="none" stroke="{P.VIOLET}" '
            'stroke-width="3" stroke-linecap="round"/>')


def step_audio(t):
    out = ui.text(60, 70, t["audio_title"], 32, P.NAVY, 700) + ui.text(60, 108, t["audio_sub"], 18, P.SLATE)
    out += _source_card(60, 140, t["speaker"], t["speaker_dev"], t["volume"], 0.62, _speaker_icon)
    out += _source_card(620, 140, t["mic"], t["mic_dev"], t["volume"], 0.38, _mic_icon)
    out += ui.rect(60, 390, 1080, 110, 24, "#fff", P.LINE, 2) + ui.label(96, 436, t["asr"], 18)
    out += ui.rect(96, 450, 440, 36, 18, P.MIST, P.LINE, 2) + ui.text(118, 474, t["asr_value"], 16, P.NAVY)
    out += f'<path d="M508 462l8 8 8-8" fill="none" stroke="{P.SLATE}" stroke-width="2.5" stroke-linecap="round"/>'
    out += ui.text(1104, 474, t["asr_params"], 16, P.SLATE, 400, "end")
    out += ui.button(60, 560, 220, 56, t["test_speaker"], primary=False) + ui.button(300, 560, 240, 56, t["save"])
    return out, (44, 124, 1112, 252)


def _interview(t, answered):
    out = ui.rect(0, 0, 1200, 74, 0, P.MIST)
    out += '<circle cx="40" cy="37" r="8" fill="#F2545B"/>' + ui.text(60, 44, t["live"], 20, P.NAVY, 700)
    out += ui.text(60 + len(t["live"]) * (20 if t is TEXTS["cn"] else 11) + 16, 44, "12:36", 20, P.SLATE)
    out += ui.button(880, 16, 130, 42, t["shot"], 17, primary=False) + ui.button(1030, 16, 140, 42, t["end"], 17)
    # interviewer column
    out += ui.rect(30, 94, 400, 566, 24, "#fff", P.LINE, 2) + ui.text(54, 132, t["interviewer"], 20, P.NAVY, 700)
    out += ui.rect(54, 150, 352, 150, 16, "#2A2550")
    out += ('<circle cx="230" cy="212" r="30" fill="#8E86D8"/><path d="M170 300c0-44 26-68 60-68s60 24 60 68z" '
            'fill="#8E86D8"/>')
    y = 322
    for q in t["questions"]:
        svg, h = ui.bubble(54, y, 352, q, 16)
        out += svg
        y += h + 14
    out += f'<circle cx="66" cy="{y + 22}" r="6" fill="#F2545B"/>' + ui.text(82, y + 28, t["transcribing"], 16,
                                                                             P.VIOLET, 500)
    out += ui.wave(260, y + 22, [10, 18, 28, 16, 24, 12, 20, 8], 6, 6)
    # answer column
    out += ui.rect(456, 94, 714, 566, 24, "#fff", P.LINE, 2) + ui.text(482, 132, t["answer"], 20, P.NAVY, 700)
    if not answered:
        out += ui.rect(1040, 110, 104, 30, 15, P.BUBBLE) + ui.text(1092, 131, t["thinking"], 15, P.VIOLET, 500,
                                                                   "middle")
        out += ui.skeleton(482, 164, [640, 600, 660, 420], 32) + ui.skeleton(482, 320, [620, 560, 300], 32)
        return out, (14, 78, 432, 598)
    for i, (head, rest) in enumerate(t["points"]):
        out += (f'<text x="482" y="{176 + i * 46}" font-family="{P.SANS}" font-size="17" fill="{P.SLATE}">'
                f'<tspan font-weight="700" fill="{P.VIOLET}">{head}</tspan>{"&#160;" if head.endswith(":") else ""}{rest}</text>')
    out += ui.text(482, 384, t["code_title"], 17, P.NAVY, 700) + _code_block(482, 400, 662)
    return out, (440, 78, 746, 598)


def step_live(t):
    return _interview(t, answered=False)


def step_answer(t):
    return _interview(t, answered=True)


STEPS = [step_install, step_signin, step_audio, step_live, step_answer]


def screen(n, t, width, height):
    body, ring = STEPS[n - 1](t)
    frame, tile_defs = ui.window(WIN_W, WIN_H, t["brand"], t["tile"], body, ui.callout(*ring, n))
    scale = min((width - 120) / WIN_W, (height - 90) / WIN_H)
    x = (width - WIN_W * scale) / 2
    y = (height - WIN_H * scale) / 2 + 6
    backdrop = (f'<rect width="{width}" height="{height}" fill="url(#backdrop)"/>'
                f'<circle cx="{width * 0.08}" cy="{height * 0.12}" r="{height * 0.35}" fill="{P.LILAC}" opacity="0.10"/>'
                f'<circle cx="{width * 0.94}" cy="{height * 0.9}" r="{height * 0.4}" fill="{P.BLUE}" opacity="0.07"/>')
    return svg_document(width, height, backdrop + f'<g transform="translate({x:.1f} {y:.1f}) scale({scale:.4f})">'
                        f'{frame}</g>', defs=ui.DEFS + tile_defs)


def interview_view():
    """The international edition's small interview view (360 x 308): one question and the answer beginning."""
    t = TEXTS["i18n"]
    svg, h = ui.bubble(20, 76, 320, t["questions"][0], 14)
    body = (ui.rect(0, 0, 360, 308, 24, "#fff", P.LINE, 2) + ui.text(20, 36, t["interviewer"], 16, P.NAVY, 700)
            + '<circle cx="300" cy="30" r="6" fill="#F2545B"/>' + ui.text(316, 35, "Live", 13, P.SLATE)
            + ui.rect(20, 50, 320, 0.1, 0, P.LINE) + svg
            + ui.text(20, 76 + h + 34, t["answer"], 15, P.VIOLET, 700)
            + ui.skeleton(20, 76 + h + 50, [300, 270, 310, 180], 22, 10))
    return svg_document(360, 308, body, defs=ui.DEFS)


def make(public):
    for n, (w, h) in enumerate(CN_SIZES, 1):
        svg_to_webp(screen(n, TEXTS["cn"], w, h), public / f"images/guide/cn/instructionsBg{n}.webp", w, h, quality=88)
    w, h = I18N_SIZE
    for n in (1, 2, 3, 5):
        svg_to_webp(screen(n, TEXTS["i18n"], w, h), public / f"images/guide/i18n/instructionsBg{n}.webp", w, h,
                    quality=88)
    # The international guide shows its third picture for the fourth step as well: one file under two names.
    copy_output(public / "images/guide/i18n/instructionsBg3.webp", public / "images/guide/i18n/instructionsBg4.webp")
    svg_to_webp(interview_view(), public / "images/guide/i18n/interviewView.webp", 360, 308, quality=88)
