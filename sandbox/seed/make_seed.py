#!/usr/bin/env python3
"""Writes the sandbox's seed: school.json (users, classes, pupils, notices, feedback, activities),
messages.json (class messages and comments) and the pictures in pictures/. Deterministic: the same files on
every run. Run it from anywhere: python3 sandbox/seed/make_seed.py"""
import json, os, random, struct, zlib

HERE = os.path.dirname(os.path.abspath(__file__))
rnd = random.Random(20240901)
# Draws for the confirmations' words and the teachers' replies: a stream of their own, so that adding them left
# every other seeded value as it was.
talk = random.Random(20240902)


def oid(kind, n):
    return "%s%022x" % (kind, n)


# ---- pictures: small PNGs drawn here from simple shapes

def png(width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))
    chunk = lambda tag, data: struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def scene(seed):
    r = random.Random(seed)
    sky = (r.randint(120, 190), r.randint(180, 220), 250)
    ground = (r.randint(60, 120), r.randint(150, 200), r.randint(60, 110))
    sun = (r.randint(30, 130), r.randint(15, 35), r.randint(10, 18))
    house = (r.randint(20, 90), r.randint(40, 60), r.randint(30, 50), r.randint(25, 40))
    roof = (r.randint(180, 230), r.randint(60, 100), r.randint(50, 80))
    wall = (r.randint(220, 250), r.randint(200, 240), r.randint(150, 200))

    def pixel(x, y):
        if (x - sun[0]) ** 2 + (y - sun[1]) ** 2 <= sun[2] ** 2:
            return (250, 210, 60)
        hx, hy, hw, hh = house
        if hx <= x < hx + hw and 85 - hh <= y < 85:
            return wall
        if hy and 85 - hh - 18 <= y < 85 - hh and abs(x - (hx + hw / 2)) <= (y - (85 - hh - 18)) * hw / 36 + 1:
            return roof
        return ground if y >= 85 else sky
    return pixel


def write_pictures():
    os.makedirs(os.path.join(HERE, "pictures"), exist_ok=True)
    keys = []
    for i in range(1, 9):
        key = "seed-picture-%02d.png" % i
        with open(os.path.join(HERE, "pictures", key), "wb") as f:
            f.write(png(160, 120, scene(i)))
        keys.append(key)
    return keys


# ---- people and classes

SCHOOL_ID = oid("5c", 1)
SCHOOL = "青石路实验小学"
teachers = [
    {"oid": oid("5a", 1), "phone": "13800000001", "name": "林晓雯", "user_type": 75, "subject": "语文"},
    {"oid": oid("5a", 2), "phone": "13800000002", "name": "周建国", "user_type": 75, "subject": "数学"},
]
classes = [
    {"oid": oid("5b", 1), "clazz_number": 300201, "clazz_name": "三年级二班", "minutes_ago": 60 * 24 * 90},
    {"oid": oid("5b", 2), "clazz_number": 400101, "clazz_name": "四年级一班", "minutes_ago": 60 * 24 * 80},
]
for c in classes:
    c.update({"school_id": SCHOOL_ID, "school_name": SCHOOL, "create_name": teachers[0]["name"],
              "creator_id": teachers[0]["oid"], "teacher_ids": [t["oid"] for t in teachers]})

family = ["王", "李", "张", "刘", "陈", "杨", "赵", "黄", "吴", "徐", "孙", "马"]
child_given = ["子涵", "欣怡", "浩然", "梓萱", "宇轩", "雨桐", "一诺", "思远", "可馨", "俊熙", "语嫣", "明哲", "安琪"]
parent_given = ["丽华", "建军", "海燕", "志强", "秀英", "伟", "静", "磊", "敏", "军", "芳", "涛"]
relations = ["妈妈", "爸爸"]
parents, students = [], []
for i in range(12):
    p = {"oid": oid("5a", 100 + i), "phone": "139000000%02d" % (i + 1), "name": family[i] + parent_given[i],
         "user_type": 25}
    parents.append(p)
    students.append({"oid": oid("5d", i + 1), "name": family[i] + child_given[i], "parent_id": p["oid"],
                     "identity_name": relations[i % 2], "clazz_ids": [classes[i % 2]["oid"]]})
# The first parent has a second child, in the other class.
students.append({"oid": oid("5d", 13), "name": family[0] + child_given[12], "parent_id": parents[0]["oid"],
                 "identity_name": "妈妈", "clazz_ids": [classes[1]["oid"]]})

# ---- messages

titles = ["春游通知", "家长会", "期中考试", "运动会", "安全提醒", "读书月", "作业说明", "放假通知", "班级活动", "卫生值日"]
texts = [
    "请各位家长提醒孩子明天带好水杯和雨伞。",
    "本周五下午三点在教室召开家长会，请准时参加。",
    "期中考试安排在下周二和周三，请督促孩子认真复习。",
    "学校运动会将于本月底举行，欢迎孩子们踊跃报名。",
    "近期天气变化大，请注意给孩子增减衣物。",
    "本月是读书月，每天请陪孩子阅读二十分钟。",
    "今天的作业是语文练习册第十二页和背诵第五课。",
    "国庆假期安排：十月一日至七日放假，八日正常上课。",
    "下周班级要举办手工展，请准备一件小作品。",
    "请值日的同学早上七点四十到校打扫教室。",
    "孩子们今天在课堂上表现很好，给大家点个赞！",
    "明天上午有体检，请孩子空腹到校。",
]
lists = [["带好红领巾", "穿运动鞋", "准备午餐"], ["复习第一至三单元", "完成口算练习", "订正错题"],
         ["八点到校", "九点出发", "下午三点返回"], ["书包", "文具盒", "跳绳", "水杯"]]
# The exercise books of each class's homework (folders/books.json), three per class.
homework_books = {classes[0]["oid"]: ["7a%022d" % n for n in (1, 3, 4)],
                  classes[1]["oid"]: ["7a%022d" % n for n in (6, 7, 12)]}
comment_texts = ["收到，谢谢老师！", "好的，已经准备好了。", "孩子说今天很开心。", "请问需要带午饭吗？", "辛苦老师了！",
                 "明白，会按时到。", "孩子有点感冒，明天请假一天。", "已完成，谢谢提醒。"]
reply_texts = ["不客气，有问题随时联系我。", "需要的，请准备好。", "好的，注意休息。", "谢谢家长配合！"]
confirm_texts = ["已阅，会按时参加。", "收到，孩子会准备好。", "已确认，谢谢老师。", "知道了，会提醒孩子。"]


def confirmation(minutes_ago):
    """A parent's confirmation some minutes after the message: with words about half of the time."""
    c = {"status": 1, "minutes_ago": max(minutes_ago - talk.randint(5, 300), 1)}
    if talk.random() < 0.5:
        c["message"] = talk.choice(confirm_texts)
    return c


def members(cls):
    return [s for s in students if cls["oid"] in s["clazz_ids"]]


# ---- homework: each homework attachment of a message names chosen topics of a book by id, chapter by chapter; the
# school keeps the homework it published with the message (folders/homework.json), and the attachment carries its id.

seed_books = {b["oid"]: b for b in json.load(open(os.path.join(HERE, "folders", "books.json"), encoding="utf-8"))["books"]}
homeworks = []


def homework_attachment(book_id, use_time, wanted, clazz_id, message_id, n):
    book = seed_books[book_id]
    topics = [t["id"] for c in book["contents"] for leaf in (c.get("contents") or [c]) for t in leaf.get("topics", [])]
    chosen = set(random.Random(n).sample(topics, min(wanted, len(topics))))

    def entries(nodes):  # the attachment's chapter entries: only chapters with a chosen topic
        out = []
        for c in nodes:
            if c.get("contents"):
                below = entries(c["contents"])
                if below:
                    out.append({"title": c["stem_txt"], "page": c.get("page"), "content_children": below})
            elif any(t["id"] in chosen for t in c.get("topics", [])):
                out.append({"title": c["stem_txt"], "page": c.get("page"),
                            "topics": [t["id"] for t in c["topics"] if t["id"] in chosen]})
        return out

    def chapters(nodes):  # the homework's chapters: the same, with the book's ids and topic records
        out = []
        for c in nodes:
            record = {"oid": c["id"], "title": c["stem_txt"], "page": c.get("page")}
            if c.get("contents"):
                record["content_children"] = chapters(c["contents"])
                if not record["content_children"]:
                    continue
            else:
                record["topics"] = [{"oid": t["id"], "stem_txt": t["stem_txt"]} for t in c.get("topics", [])
                                    if t["id"] in chosen]
                if not record["topics"]:
                    continue
            out.append(record)
        return out

    homework_id = oid("6a", len(homeworks) + 1)
    homeworks.append({"oid": homework_id, "clazz_id": clazz_id, "message_id": message_id, "book_id": book_id,
                      "subject_label": book["subject_label"], "book_name": book["name"], "press": book["press"],
                      "use_time": use_time, "content_children": chapters(book["contents"])})
    return {"type": "homework",
            "data": {"book_id": book_id, "book_name": book["name"], "use_time": use_time, "press": book["press"],
                     "topic_count": len(chosen), "content_children": entries(book["contents"]),
                     "homework_id": homework_id}}


def write_homework():
    first = homeworks[0]
    marked = first["content_children"][0].get("topics") or first["content_children"][0]["content_children"][0]["topics"]
    topic = marked[-1]["oid"]  # two pupils of the class cannot do it
    first["area_stats"] = {topic: {"area_not_user": 41, "area": 860, "city_not_user": 377, "city": 9520}}
    kids = {s["oid"]: s["name"] for s in students}
    marks = [{"oid": oid("6d", i + 1), "homework_id": first["oid"], "topic_id": topic, "clazz_id": first["clazz_id"],
              "student_id": kid, "student_name": kids[kid]} for i, kid in enumerate([oid("5d", 5), oid("5d", 7)])]
    with open(os.path.join(HERE, "folders", "homework.json"), "w", encoding="utf-8") as f:
        json.dump({"homeworks": homeworks, "problem_marks": marks}, f, ensure_ascii=False, indent=1)
        f.write("\n")


def make_messages(picture_keys):
    messages, comments, replies = [], [], []
    n = 0
    for cls in classes:
        kids = members(cls)
        for i in range(150):
            n += 1
            teacher = teachers[i % 2]
            minutes_ago = (150 - i) * 540 + rnd.randint(0, 300)
            kind = i % 6
            content = rnd.choice(texts)
            attachment = []
            confirm = 0
            if kind == 0:
                content = "#%s#%s" % (rnd.choice(titles), content)
            elif kind == 1:
                items = rnd.choice(lists)
                attachment = [{"type": "number_list",
                               "data": {"contents": [{str(j + 1): t} for j, t in enumerate(items)]}}]
            elif kind == 2:
                for key in rnd.sample(picture_keys, rnd.randint(1, 3)):
                    attachment.append({"type": "img", "data": {"format": "png", "width": 160, "height": 120,
                                                               "key": key}})
                content = rnd.choice(["今天课堂的照片。", "孩子们的手工作品。", "", "运动会的精彩瞬间！"])
            elif kind == 3:
                confirm = 1
                content = "#%s#%s请家长确认。" % (rnd.choice(titles), content)
            elif kind == 4:
                book = rnd.choice(homework_books[cls["oid"]])
                use_time = rnd.choice([15, 20, 30])
                wanted = rnd.randint(5, 15)
                rnd.randint(1, 8), rnd.randint(3, 8)  # draws of an older layout, kept so the rest stays the same
                attachment = [homework_attachment(book, use_time, wanted, cls["oid"], oid("5e", n), n)]
                content = "今天的练习，请按时完成。"
            oid_ = oid("5e", n)
            looked = [s["oid"] for s in kids if rnd.random() < 0.7]
            confirms = {s: confirmation(minutes_ago) for s in looked if confirm and rnd.random() < 0.8}
            messages.append({"oid": oid_, "message_key": "seed-%d" % n, "clazz_id": cls["oid"],
                             "send_user_id": teacher["oid"], "send_user_name": teacher["name"],
                             "minutes_ago": minutes_ago, "content": content or None, "attachment": attachment,
                             "confirm_status": confirm, "message_show_type": 10, "looks": looked,
                             "confirms": confirms})
            if rnd.random() < 0.35:
                for c in range(rnd.randint(1, 2)):
                    kid = rnd.choice(kids)
                    parent = next(p for p in parents if p["oid"] == kid["parent_id"])
                    comments.append({"oid": oid("60", len(comments) + 1), "message_id": oid_,
                                     "clazz_id": cls["oid"], "content": rnd.choice(comment_texts),
                                     "minutes_ago": max(minutes_ago - 10 - 20 * c, 1),
                                     "from_user_id": parent["oid"], "from_user_name": parent["name"]})
                    # The message's sender answers some of the parents.
                    if talk.random() < 0.3:
                        replies.append({"message_id": oid_, "clazz_id": cls["oid"], "content": talk.choice(reply_texts),
                                        "minutes_ago": max(minutes_ago - 15 - 20 * c, 1),
                                        "from_user_id": teacher["oid"], "from_user_name": teacher["name"],
                                        "to_user_id": parent["oid"], "to_user_name": parent["name"]})
    # The replies' ids come after every parent's comment (and the folders' own, 0xc1 on), so those keep theirs.
    for i, r in enumerate(replies):
        comments.append(dict(oid=oid("60", 0x200 + i + 1), **r))
    return messages, comments


def notices():
    # The answers the first four parents had when they joined (dealt with long ago). The waiting join requests are
    # in folders/classes.json, beside the requests they name.
    out = []
    for i, p in enumerate(parents[:4]):
        cls = classes[i % 2]
        out.append({"oid": oid("61", 2 * i + 2), "user_id": p["oid"], "n_type": 2012,
                    "n_text": "%s同意了你加入%s" % (teachers[0]["name"], cls["clazz_name"]),
                    "n_data": {"clazz_id": cls["oid"]}, "n_utype": 25, "minutes_ago": 60 * 24 * 30, "is_deal": 1})
    return out


def main():
    keys = write_pictures()
    messages, comments = make_messages(keys)
    write_homework()
    feedbacks = [
        {"oid": oid("62", 1), "user_id": parents[0]["oid"], "content": "请问怎么切换孩子的班级？",
         "minutes_ago": 60 * 48, "is_user_send": True},
        {"oid": oid("62", 2), "user_id": parents[0]["oid"], "content": "在首页点孩子的名字就可以切换。",
         "minutes_ago": 60 * 47, "is_user_send": False, "system_user_name": "客服小青"},
    ]
    # "user_type" 0: offered to every role. Pages and pictures are paths of the sandbox.
    activities = [
        {"oid": oid("63", 1), "user_type": 0, "title": "亲子阅读打卡", "url": "web/activity/1", "status": 1,
         "img": "files/" + keys[4], "content": "每天陪孩子读二十分钟，坚持打卡一个月可领取读书小奖状。"},
        {"oid": oid("63", 2), "user_type": 75, "title": "优秀班主任分享会", "url": "web/activity/2", "status": 1,
         "img": "files/" + keys[6], "content": "本月最后一个周三下午，几位班主任分享带班经验，欢迎参加。"},
    ]
    school = {"users": teachers + parents, "classes": classes, "students": students, "notices": notices(),
              "feedbacks": feedbacks, "activities": activities}
    with open(os.path.join(HERE, "school.json"), "w", encoding="utf-8") as f:
        json.dump(school, f, ensure_ascii=False, indent=1)
    with open(os.path.join(HERE, "messages.json"), "w", encoding="utf-8") as f:
        json.dump({"messages": messages, "comments": comments}, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
